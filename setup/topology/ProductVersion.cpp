/*
 * Copies version attributes from a package's entry to the stored entry of the installed product.
 * The way there is a chain of lookups, from domain to host to server group to product, in which
 * each DN is built on the one found before. A missing domain is an error, but a gap further down
 * ends the update quietly with 0. The write comes last, so an early return leaves the directory
 * unchanged.
 */
#include "setup/topology/ProductVersion.h"

#include <cstdlib>
#include <string>

#include "setup/base/DirectoryNames.h"
#include "setup/ldap/Ldap.h"
#include "setup/ldap/LdapEntry.h"
#include "setup/text/NVPair.h"
#include "setup/topology/AdminDomainName.h"
#include "setup/topology/AdminGroupFilter.h"
#include "setup/topology/TopologyText.h"

namespace {

const char* const kVersionAttributes[] = {
    "qvVendor",       "qvProductVersion", "qvBuildNumber",   "qvRevisionNumber",
    "qvSerialNumber", "qvExpirationDate", "qvBuildSecurity", "qvLdapSchemaVersion",
};

// An empty string counts as missing, as it would give an RDN or filter without a value.
bool missing(const char* text) { return text == nullptr || *text == '\0'; }

}  // namespace

int setupUpdateISIEVersionInfo(Ldap* ldap, LdapEntry* info, const char* product, const char* host,
                               const char* serverRoot, const char* adminDomain) {
    if (ldap == nullptr || info == nullptr || missing(product) || missing(host) || missing(serverRoot) ||
        missing(adminDomain))
        return LDAP_SETUP_MISSING_ARGUMENT;
    if (topology_text::attributesEmpty(*info))
        return LDAP_SETUP_NO_ATTRIBUTES;

    char* domainText = setupFormAdminDomainDN(adminDomain);
    const std::string domainDN = domainText;
    free(domainText);
    LdapEntry entry(ldap);
    if (entry.retrieve(domainDN.c_str()).code() != 0)
        return LDAP_SETUP_NO_DOMAIN;
    const std::string hostDN = std::string("cn=") + host + LDAP_PATHSEP + domainDN;
    if (entry.retrieve(hostDN.c_str()).code() != 0)
        return 0;
    // The group is searched by its server root because the arguments do not give its name. After
    // the search, entry holds the group, and entryDN() below supplies the parent of the product's
    // DN.
    char* filter = formAdminGroupFilter(serverRoot);
    int found = entry.retrieve(filter, 1, hostDN.c_str()).code();
    free(filter);
    if (found != 0)
        return 0;
    const std::string isieDN = std::string("cn=") + product + LDAP_PATHSEP + entry.entryDN();

    LdapEntry isie(ldap);
    // Reading the stored entry first fills isie with its present attributes, so the replace keeps
    // those not touched below.
    if (isie.retrieve(isieDN.c_str()).code() != 0)
        return 0;
    for (const char* name : kVersionAttributes) {
        // getAttribute hands over an allocated copy, freed at the end of each round; free()
        // accepts the null of an absent attribute.
        char* value = info->getAttribute(name);
        if (value != nullptr)
            isie.setAttribute(name, value);
        else
            isie.deleteAttribute(name);  // replace then deletes it on the server
        free(value);
    }
    NVPair clock;
    // The clock has to be stamped before timeStamp() is read, so that the record carries the time
    // of this update.
    clock.stampTime();
    isie.setAttribute("installationTimeStamp", clock.timeStamp());
    // the version record only informs: a refused write does not fail the update
    (void)isie.replace(isieDN.c_str());
    return 0;
}

int updateISIEVersionInfo(Ldap* ldap, LdapEntry* info, const char* product, const char* host, const char* serverRoot,
                          const char* adminDomain) {
    return setupUpdateISIEVersionInfo(ldap, info, product, host, serverRoot, adminDomain);
}
