/*
 * Deletes topology entries from the leaf upwards. setupRemoveSIE drops the instance's subtree and,
 * on request, hands the rest of its DN to setupRemoveISIE, which drops the product entry whole and
 * then climbs one RDN at a time. Other instances below that product go with it; setupRemoveOwnSIE
 * is the call that spares them.
 */
#include "setup/topology/SieRemoval.h"

#include <ldap.h>
#include <strings.h>

#include <cstring>
#include <string>

#include "setup/base/DirectoryNames.h"
#include "setup/ldap/Ldap.h"
#include "setup/ldap/LdapDn.h"
#include "setup/ldap/LdapEntry.h"
#include "setup/topology/EntryWait.h"

int setupRemoveSIE(Ldap* ldap, const char* sieDN, int withISIE) {
    if (ldap == nullptr || sieDN == nullptr || *sieDN == '\0')
        return LDAP_SETUP_MISSING_ARGUMENT;
    LdapEntry entry(ldap);
    if (!entry.exists(sieDN))
        return LDAP_SETUP_NO_SUCH_SIE;
    int rc = entry.dropAll(sieDN).code();
    if (rc != 0)
        return rc;
    const char* comma = std::strchr(sieDN, ',');
    if (comma == nullptr)
        return LDAP_SETUP_NO_PARENT;
    if (withISIE == 0)
        return 0;
    return setupRemoveISIE(ldap, comma + 1);
}

int setupRemoveISIE(Ldap* ldap, const char* isieDN) {
    if (ldap == nullptr || isieDN == nullptr || *isieDN == '\0')
        return LDAP_SETUP_MISSING_ARGUMENT;
    {
        LdapEntry isie(ldap);
        int rc = isie.retrieve(isieDN).code();
        if (rc != 0)
            return rc;
    }
    char** rdns = ldap_explode_dn(isieDN, 0);
    if (rdns == nullptr)  // the server just returned it, so it parses there
        return LDAP_INVALID_DN_SYNTAX;

    int deleted = 0;
    int isieResult = 0;
    for (int p = 0; rdns[p] != nullptr; ++p) {
        // Leaves out the first p RDNs: for cn=P, cn=h, o=QuorvaneRoot, p = 0 gives the product
        // entry, p = 1 gives cn=h, o=QuorvaneRoot, and p = 2 the root, where the walk ends.
        std::string current = ldapJoinRdns(rdns, p, LDAP_PATHSEP);
        if (strcasecmp(current.c_str(), DEFAULT_ROOT_DN) == 0)
            break;
        LdapEntry below(ldap);
        int found = below.retrieve(OBJECT_CLASS_FILTER, 1, current.c_str()).code();
        if (found == LDAP_SETUP_NOT_FOUND) {
            int rc = below.drop(current.c_str()).code();
            if (deleted == 0)
                isieResult = rc == LDAP_NO_SUCH_OBJECT ? 0 : rc;  // gone already
            ++deleted;
            continue;
        }
        if (deleted > 0)
            break;  // this ancestor still holds entries
        // Reached only for the product entry itself, at p = 0: the check on deleted above keeps
        // dropAll from wiping out an ancestor together with the neighbours below it.
        isieResult = below.dropAll(current.c_str()).code();
        ++deleted;
        // a server that is slow to show the deletion changes nothing of the result
        (void)waitForEntryRemoval(ldap, isieDN);
    }
    ldap_memvfree(reinterpret_cast<void**>(rdns));
    return isieResult;
}

int removeSIE(Ldap* ldap, const char* sieDN, int withISIE) { return setupRemoveSIE(ldap, sieDN, withISIE); }

int removeISIE(Ldap* ldap, const char* isieDN) { return setupRemoveISIE(ldap, isieDN); }
