#include "setup/configdir/LdapProbe.h"

#include "setup/ldap/LdapFunctions.h"
#include "setup/util/SetupMemory.h"

#include <cstdio>
#include <cstring>

namespace {

const int kUrlSize = 260;

}  // namespace

int setupIsValidLdapUser(const char* host, int port, const char* suffix, char** user, const char* password,
                         int returnDN) {
    // The connection skips authentication without a user or a password, which
    // must not pass for a successful login.
    if (user == nullptr || *user == nullptr || password == nullptr)
        return 0;
    char url[kUrlSize];
    // A cut URL would name another base, so an overlong one is refused.
    // An IPv6 literal needs its brackets back to stay one host.
    const char* h = host != nullptr ? host : "";
    bool v6 = strchr(h, ':') != nullptr && h[0] != '[';
    int n = snprintf(url, sizeof url, v6 ? "ldap://[%s]:%d/%s" : "ldap://%s:%d/%s", h, port,
                     suffix != nullptr ? suffix : "");
    if (n < 0 || n >= kUrlSize)
        return 0;
    Ldap* ldap = nullptr;
    if (createLdap(&ldap, url, *user, password, nullptr, nullptr) != 0 || ldap == nullptr)
        return 0;
    if (returnDN != 0) {
        char* dn = setupStrdup(userDN(ldap));
        setupFree(*user);
        *user = dn;
    }
    destroyLdap(ldap);
    return 1;
}

int IsValidLdapUser(const char* host, int port, const char* suffix, char** user, const char* password, int returnDN) {
    return setupIsValidLdapUser(host, port, suffix, user, password, returnDN);
}
