/*
 * Tests a directory server by opening a fresh connection, binding once and reading the single
 * entry at the base DN. Each step runs only when the one before it succeeded, and a handle that
 * was created is released on either way out. The time limits come from the setting that the rest
 * of the ldap layer shares.
 */
#include "setup/configdir/LdapProbe.h"

#include "setup/base/DirectoryNames.h"
#include "setup/ldap/ConnectWatch.h"
#include "setup/ldap/Ldap.h"
#include "setup/ldap/PrLdapInit.h"

#include <ldap.h>

#include <sys/time.h>

#include <cstring>

int setupIsValidLdapServer(const char* host, int port, const char* baseDN, const char* bindDN, const char* password) {
    LDAP* ld = prldap_init(host, port, 1);
    if (ld == nullptr)
        return 0;
    int version = LDAP_VERSION3;
    ldap_set_option(ld, LDAP_OPT_PROTOCOL_VERSION, &version);
    // the same bounds as a connection: a server that stalls ends the probe
    struct timeval bound = {ldapTimeout(), 0};
    ldap_set_option(ld, LDAP_OPT_NETWORK_TIMEOUT, &bound);
    ldap_set_option(ld, LDAP_OPT_TIMEOUT, &bound);
    connectWatchAttach(ld);

    struct berval cred;
    cred.bv_val = const_cast<char*>(password);
    cred.bv_len = password != nullptr ? strlen(password) : 0;
    int boundRc;
    {
        // The watch surrounds the bind because that operation makes the connection; the block ends
        // it before the search, which has its own limit.
        ConnectWatch watch(ldapTimeout());
        boundRc = ldap_sasl_bind_s(ld, bindDN, LDAP_SASL_SIMPLE, &cred, nullptr, nullptr, nullptr);
    }
    if (boundRc != LDAP_SUCCESS) {
        ldap_unbind_ext_s(ld, nullptr, nullptr);
        return 0;
    }
    struct timeval limit = {ldapTimeout(), 0};
    LDAPMessage* result = nullptr;
    int rc = ldap_search_ext_s(ld, baseDN, LDAP_SCOPE_BASE, OBJECT_CLASS_FILTER, nullptr, 0, nullptr, nullptr, &limit,
                               0, &result);
    if (result != nullptr)
        ldap_msgfree(result);
    ldap_unbind_ext_s(ld, nullptr, nullptr);
    // A successful bind is not enough: a base DN the server does not hold also gives 0.
    return rc == LDAP_SUCCESS ? 1 : 0;
}

int IsValidLdapServer(const char* host, int port, const char* baseDN, const char* bindDN, const char* password) {
    return setupIsValidLdapServer(host, port, baseDN, bindDN, password);
}
