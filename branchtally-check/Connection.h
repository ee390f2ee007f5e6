// One connection to the directory server: open, StartTLS, bind, base check.
#ifndef BRANCHTALLY_CHECK_CONNECTION_H
#define BRANCHTALLY_CHECK_CONNECTION_H

#include <ldap.h>

#include <string>

namespace btcheck {

struct ConnectParams {
    std::string uri;  // empty: the library's configured default
    bool startTls = false;
    std::string bindDN;  // empty: anonymous
    std::string password;
    int timeoutSeconds = 30;
    // A SASL bind instead of a simple one (the client tools' -Y -U -R -X -O -Q).
    bool sasl = false;
    std::string saslMechanism;  // empty: the library's configured default
    std::string authcid, realm, authzid, secprops;
    bool saslQuiet = false;
    bool passwordGiven = false;  // -w, -W or -y: the SASL password, even when empty
};

// Opens and binds; on failure *ld stays null and *error says why in one line
// (never with the password).
[[nodiscard]] bool openConnection(const ConnectParams& params, LDAP** ld, std::string* error);

// Fills *base from the library's configured default when it is empty, and
// checks that the entry exists.
[[nodiscard]] bool checkBase(LDAP* ld, std::string* base, int timeoutSeconds, std::string* error);

// The ManageDsaIT control (RFC 3296), critical: referral objects are read and
// written as the entries they are, as the plug-in sees them.
LDAPControl* manageDsaItControl();

// "text (code)" for a result code, with the server's diagnostic when given.
std::string describeResult(int code, const char* diagnostic = nullptr);

}  // namespace btcheck

#endif
