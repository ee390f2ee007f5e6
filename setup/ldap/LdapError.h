// Outcome of a directory operation: an LDAP result code, or one of this
// layer's own codes above the LDAP range, with a text.
#ifndef SETUP_LDAP_LDAPERROR_H
#define SETUP_LDAP_LDAPERROR_H

#include <cstdio>
#include <iosfwd>

#include "setup/text/QVString.h"

// The layer's own codes.
enum {
    LDAP_SETUP_MISSING_ARGUMENT = 144,
    LDAP_SETUP_BAD_URL = 145,
    LDAP_SETUP_AUTH_REFUSED = 146,
    LDAP_SETUP_NO_SUCH_OBJECT = 147,
    LDAP_SETUP_NO_ATTRIBUTES = 148,
    LDAP_SETUP_NO_CONFIG_ROOT = 149,
    LDAP_SETUP_PARTIAL_RESULTS = 150,
    LDAP_SETUP_CLIENT_FAILURE = 151,
    LDAP_SETUP_NOT_FOUND = 153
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
int ldapClassicCode(int rc);

#endif
