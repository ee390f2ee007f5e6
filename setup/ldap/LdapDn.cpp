/*
 * Rebuilds the tail of a split DN: "cn=a", "ou=b", "o=x" joined from index 1 with "," give
 * "ou=b,o=x".
 */
#include "setup/ldap/LdapDn.h"

std::string ldapJoinRdns(char* const* rdns, int first, const char* separator) {
    std::string dn;
    if (!rdns)
        return dn;
    for (int i = 0; i < first; ++i)
        if (!rdns[i])
            return dn;  // fewer RDNs than `first`: nothing is left
    for (int i = first; rdns[i]; ++i) {
        if (i > first)
            dn += separator;
        dn += rdns[i];
    }
    return dn;
}
