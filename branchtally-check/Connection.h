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
};

// Opens and binds; on failure *ld stays null and *error says why in one line
// (never with the password).
[[nodiscard]] bool openConnection(const ConnectParams& params, LDAP** ld, std::string* error);

// Fills *base from the library's configured default when it is empty, and
// checks that the entry exists.
[[nodiscard]] bool checkBase(LDAP* ld, std::string* base, int timeoutSeconds, std::string* error);

// "text (code)" for a result code, with the server's diagnostic when given.
std::string describeResult(int code, const char* diagnostic = nullptr);

}  // namespace btcheck

#endif
