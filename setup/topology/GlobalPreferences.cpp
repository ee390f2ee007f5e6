/*
 * Writes the global preferences entry directly below a domain, choosing between insert and replace
 * by first trying to read it. The access item and description are set on both paths, so running it
 * again restores these two values.
 */
#include "setup/topology/GlobalPreferences.h"

#include <cstdlib>
#include <string>

#include "setup/base/DirectoryNames.h"
#include "setup/ldap/Ldap.h"
#include "setup/ldap/LdapEntry.h"
#include "setup/topology/AccessControl.h"
#include "setup/topology/AdminDomainName.h"
#include "setup/topology/DnNames.h"

namespace {
const char* const kDescription = "Default branch for Brenvik Server Products Global Preferences";
}

int createGlobalPreferences(Ldap* ldap, const char* adminDomain) {
    if (ldap == nullptr || adminDomain == nullptr)
        return LDAP_SETUP_MISSING_ARGUMENT;
    // Accepts both forms: "example.com" becomes a DN below the root, while the DN passed by
    // setupInstallFramework is copied unchanged.
    char* domainDN = setupFormAdminDomainDN(adminDomain);
    std::string dn = std::string(DEFAULT_GLOBAL_PREFS_RDN) + LDAP_PATHSEP + domainDN;
    free(domainDN);

    LdapEntry prefs(ldap);
    // Every failed read leads to the insert, not just a missing entry; the insert's own code then
    // tells the caller what went wrong.
    if (prefs.retrieve(dn.c_str()).code() != 0) {
        prefs.setAttribute("objectclass", DEFAULT_GLOBAL_PREFS_OBJECT);
        prefs.setAttribute("ou", DEFAULT_GLOBAL_PREFS);
        prefs.setAttribute("aci", DEFAULT_GLOBAL_PREFS_ACI);
        prefs.setAttribute("description", kDescription);
        return prefs.insert(dn.c_str()).code();
    }
    prefs.setAttribute("aci", DEFAULT_GLOBAL_PREFS_ACI);
    prefs.setAttribute("description", kDescription);
    return prefs.replace(dn.c_str()).code();
}
