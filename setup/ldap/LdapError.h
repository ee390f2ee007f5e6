// Outcome of a directory operation: an LDAP result code, or one of this
// layer's own codes above the LDAP range, with a text.
#ifndef SETUP_LDAP_LDAPERROR_H
#define SETUP_LDAP_LDAPERROR_H

#include <cstdio>
#include <iosfwd>

#include "setup/text/QVString.h"

// The layer's own codes, above the LDAP result codes. Each value has one
// meaning, except 150: the connection reports LDAP result 9 (partial results)
// as 150, and removing an SIE that is not there gives 150 too; both names
// stand for that one value, which callers already know.
enum {
    LDAP_SETUP_MISSING_ARGUMENT = 144,  // a required argument is missing
    LDAP_SETUP_BAD_URL = 145,           // not an LDAP URL, unparsable, or no port in it
    LDAP_SETUP_AUTH_REFUSED = 146,      // LDAP results 8, 48, 49 and 50, or an empty password
    LDAP_SETUP_NO_SUCH_OBJECT = 147,    // LDAP result 32 on connecting or authenticating
    LDAP_SETUP_NO_ATTRIBUTES = 148,     // an entry to write holds no attributes
    LDAP_SETUP_NO_CONFIG_ROOT = 149,    // the configuration root entry is missing
    LDAP_SETUP_PARTIAL_RESULTS = 150,   // LDAP result 9 on connecting
    LDAP_SETUP_NO_SUCH_SIE = 150,       // no server instance entry to remove
    LDAP_SETUP_CLIENT_FAILURE = 151,    // LDAP results 80 to 95 (client side), or no connection
    LDAP_SETUP_NOT_FOUND = 153,         // nothing found; a search's result 32 too
    LDAP_SETUP_NOT_A_SERVER = 154,      // an SIE without its object class or server id
    LDAP_SETUP_NO_DOMAIN = 155,         // the administration domain is missing
    LDAP_SETUP_OUT_OF_SCOPE = 156,      // the server answered with an entry the request did not ask for
    LDAP_SETUP_REPLY_TOO_LARGE = 157,   // a reply larger than the connection's maximum (ldapSetMaxReply)
    LDAP_SETUP_NO_PARENT = 159          // an SIE DN without a parent part
};

class LdapError {
public:
    LdapError();
    // The message is the client library's text for `code`, ".", then `detail`.
    LdapError(int code, const char* detail);
    LdapError(const LdapError& other) = default;
    LdapError& operator=(const LdapError& other);
    // The library's text alone, without the full stop.
    LdapError& operator=(int code);

    int code() const { return code_; }
    const char* message() const { return message_.data() ? message_.data() : ""; }
    bool ok() const { return code_ == 0; }

    // Writes the three report lines to standard output when the code is not
    // 0; `out` is not used. Returns the error itself.
    const LdapError& print(std::ostream& out) const;
    const LdapError& print(FILE* out = stdout) const;

    // Text of a code: libldap's own, also for the classic client-side codes
    // 80 to 97 that libldap reports as negative numbers.
    static const char* codeText(int code);

private:
    int code_;
    QVString message_;
};

// libldap reports client-side failures as negative codes (-1 server down,
// -11 connect error, ...); callers of this layer see the classic 80 to 97.
[[nodiscard]] int ldapClassicCode(int rc);

#endif
