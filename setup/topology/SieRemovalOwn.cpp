// Removing one server instance while its neighbours stay registered.
#include "setup/topology/SieRemoval.h"

#include <ldap.h>
#include <strings.h>

#include <string>

#include "setup/base/DirectoryNames.h"
#include "setup/ldap/Ldap.h"
#include "setup/ldap/LdapDn.h"
#include "setup/ldap/LdapEntry.h"

namespace {

// Takes one value out of the product entry's members; a value that is not
// there any more is no failure, a rerun meets it so.
int dropMember(Ldap* ldap, const char* isieDN, const char* sieDN) {
    char* values[] = {const_cast<char*>(sieDN), nullptr};
    LDAPMod mod{};
    mod.mod_op = LDAP_MOD_DELETE;
    mod.mod_type = const_cast<char*>("uniquemember");
    mod.mod_values = values;
    LDAPMod* mods[] = {&mod, nullptr};
    int rc = ldap->modify(isieDN, mods);
    return rc == LDAP_NO_SUCH_ATTRIBUTE ? 0 : rc;
}

}  // namespace

int setupDropEmptied(Ldap* ldap, const char* dn, SieRemovalDeleted deleted) {
    if (ldap == nullptr || dn == nullptr)
        return 0;
    char** rdns = ldap_explode_dn(dn, 0);
    if (rdns == nullptr)
        return 0;
    int count = 0;
    for (int k = 0; rdns[k] != nullptr; ++k) {
        std::string current = ldapJoinRdns(rdns, k, LDAP_PATHSEP);
        if (strcasecmp(current.c_str(), DEFAULT_ROOT_DN) == 0)
            break;  // the configuration root is never a candidate
        LdapEntry below(ldap);
        if (below.retrieve(OBJECT_CLASS_FILTER, LDAP_SCOPE_ONELEVEL, current.c_str()).code() != LDAP_SETUP_NOT_FOUND)
            break;  // it still holds entries, or could not be read
        // a single delete: an entry added below it meanwhile makes the server refuse
        int rc = below.drop(current.c_str()).code();
        if (rc == LDAP_NO_SUCH_OBJECT)
            continue;  // gone already: its parent may be left empty all the same
        if (rc != LDAP_SUCCESS)
            break;
        ++count;
        if (deleted)
            deleted(current.c_str());
    }
    ldap_memvfree(reinterpret_cast<void**>(rdns));
    return count;
}

int setupReleaseISIE(Ldap* ldap, const char* isieDN, const char* sieDN, SieRemovalDeleted deleted) {
    if (ldap == nullptr || isieDN == nullptr || *isieDN == '\0' || sieDN == nullptr || *sieDN == '\0')
        return LDAP_SETUP_MISSING_ARGUMENT;
    LdapEntry below(ldap);
    int found = below.retrieve(OBJECT_CLASS_FILTER, LDAP_SCOPE_ONELEVEL, isieDN).code();
    if (found == LDAP_SETUP_NOT_FOUND) {
        int rc = below.drop(isieDN).code();
        if (rc == LDAP_SUCCESS || rc == LDAP_NO_SUCH_OBJECT) {
            if (rc == LDAP_SUCCESS && deleted)
                deleted(isieDN);
            char** rdns = ldap_explode_dn(isieDN, 0);
            std::string parent = rdns ? ldapJoinRdns(rdns, 1, LDAP_PATHSEP) : std::string();
            if (rdns)
                ldap_memvfree(reinterpret_cast<void**>(rdns));
            if (!parent.empty())
                (void)setupDropEmptied(ldap, parent.c_str(), deleted);
            return 0;
        }
        if (rc != LDAP_NOT_ALLOWED_ON_NONLEAF)
            return rc;
        // an entry arrived below it meanwhile: it stays, as a neighbour's
    } else if (found != LDAP_SUCCESS) {
        return found;
    }
    return dropMember(ldap, isieDN, sieDN);
}

int setupRemoveOwnSIE(Ldap* ldap, const char* sieDN, const char* isieDN, SieRemovalDeleted deleted) {
    if (ldap == nullptr || sieDN == nullptr || *sieDN == '\0' || isieDN == nullptr || *isieDN == '\0')
        return LDAP_SETUP_MISSING_ARGUMENT;
    int rc = setupRemoveSIE(ldap, sieDN, 0);
    if (rc != 0 && rc != LDAP_SETUP_NO_SUCH_SIE && rc != LDAP_SETUP_NO_PARENT)
        return rc;
    return setupReleaseISIE(ldap, isieDN, sieDN, deleted);
}
