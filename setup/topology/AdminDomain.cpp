#include "setup/topology/AdminDomain.h"

#include <ldap.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "setup/base/DirectoryNames.h"
#include "setup/ldap/Ldap.h"
#include "setup/ldap/LdapEntry.h"
#include "setup/topology/AccessControl.h"
#include "setup/topology/AdminDomainName.h"
#include "setup/topology/DnNames.h"
#include "setup/topology/GlobalPreferences.h"
#include "setup/topology/TopologyText.h"

namespace {

const char* const kProbeRDN = "cn=Delete Me";

bool rootExists(Ldap* ldap) {
    LdapEntry root(ldap);
    return root.exists(DEFAULT_ROOT_DN);
}

// Copies the malloc'd DN and frees it, so callers have nothing to release. They must rule out a
// null domain first, because the DN is then null and cannot initialise a string.
std::string domainDNOf(const char* adminDomain) {
    char* dn = setupFormAdminDomainDN(adminDomain);
    std::string text = dn;
    free(dn);
    return text;
}

}  // namespace

int setupCheckAdminDomain(Ldap* ldap, const char* adminDomain) {
    if (ldap == nullptr)
        return LDAP_SETUP_MISSING_ARGUMENT;
    // The root is tested before the domain argument, so a null domain on a server without a root
    // reports the missing root.
    if (!rootExists(ldap))
        return LDAP_SETUP_NO_CONFIG_ROOT;
    if (adminDomain == nullptr)
        return LDAP_SETUP_MISSING_ARGUMENT;
    LdapEntry domain(ldap);
    return domain.retrieve(domainDNOf(adminDomain).c_str()).code();
}

int setupInstallFramework(Ldap* ldap, const char* adminDomain) {
    if (ldap == nullptr)
        return LDAP_SETUP_MISSING_ARGUMENT;
    if (!rootExists(ldap))
        return LDAP_SETUP_NO_CONFIG_ROOT;
    LdapEntry base(ldap);
    int rc;
    if (adminDomain == nullptr)
        rc = base.retrieve(DEFAULT_TQ_CONTAINER_FILTER, 2, DEFAULT_ROOT_DN).code();
    else
        rc = base.retrieve(domainDNOf(adminDomain).c_str()).code();
    if (rc != 0)
        return LDAP_SETUP_NO_DOMAIN;
    // An entry's DN holds "=", so createGlobalPreferences takes it as it is instead of building
    // "ou=..." below the root from it.
    const std::string baseDN = base.entryDN();
    rc = isSubTreeWritable(ldap, baseDN.c_str());
    if (rc != 0)
        return rc;
    return createGlobalPreferences(ldap, baseDN.c_str());
}

int setupIsSubTreeWritable(Ldap* ldap, const char* dn) {
    if (ldap == nullptr || dn == nullptr)
        return LDAP_SETUP_MISSING_ARGUMENT;
    LdapEntry probe(ldap);
    probe.setAttribute("objectclass", "top");
    probe.addAttribute("objectclass", "qvResourceRef");
    probe.setAttribute("cn", kProbeRDN);
    const std::string probeDN = std::string(kProbeRDN) + LDAP_PATHSEP + dn;
    int rc = probe.insert(probeDN.c_str()).code();
    if (rc != 0 && rc != LDAP_ALREADY_EXISTS)
        return rc;
    // the write answered the question; a probe left behind is written over next time
    (void)probe.drop(probeDN.c_str());
    return 0;
}

char* setupGuessAdminDomainName(const char* url, const char* user, const char* password) {
    if (url == nullptr)
        return nullptr;
    LdapError err;
    Ldap ldap(err, url, user, password, nullptr, nullptr);
    // A constructor has no result, so a failed connection is reported through err, which must be
    // tested before the search.
    if (err.code() != 0)
        return nullptr;
    LdapEntry domains(&ldap);
    if (domains.retrieve("(objectclass=qvAdminDomain)", 1, DEFAULT_ROOT_DN).code() != 0)
        return nullptr;
    // The 1 drops the attribute types: "ou=example.com, o=QuorvaneRoot" is split into
    // "example.com" and "QuorvaneRoot", and the first part is the domain's name.
    char** values = ldap_explode_dn(domains.entryDN(), 1);
    if (values == nullptr)
        return nullptr;
    // Duplicated because the array and its strings are released on the next line, and the caller
    // releases the name with free().
    char* name = values[0] != nullptr ? strdup(values[0]) : nullptr;
    ldap_memvfree(reinterpret_cast<void**>(values));
    return name;
}

int setupCreateACIForConfigEntry(LdapEntry* entry, const char* groupDN) {
    if (entry == nullptr || groupDN == nullptr || topology_text::connectionOf(*entry) == nullptr)
        return LDAP_SETUP_MISSING_ARGUMENT;
    entry->addAttribute("aci", topology_text::fill(DEFAULT_SIE_CONFIG_ACI, groupDN).c_str());
    return 0;
}

int checkAdminDomain(Ldap* ldap, const char* adminDomain) { return setupCheckAdminDomain(ldap, adminDomain); }

int isSubTreeWritable(Ldap* ldap, const char* dn) { return setupIsSubTreeWritable(ldap, dn); }

char* guessAdminDomainName(const char* url, const char* user, const char* password) {
    return setupGuessAdminDomainName(url, user, password);
}

int createACIForConfigEntry(LdapEntry* entry, const char* groupDN) {
    return setupCreateACIForConfigEntry(entry, groupDN);
}
