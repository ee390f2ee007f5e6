#include "setup/topology/SieCreation.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "setup/base/DirectoryNames.h"
#include "setup/ldap/Ldap.h"
#include "setup/ldap/LdapEntry.h"
#include "setup/text/NVPair.h"
#include "setup/topology/AccessControl.h"
#include "setup/topology/AdminDomainName.h"
#include "setup/topology/AdminGroupFilter.h"
#include "setup/topology/DnNames.h"
#include "setup/topology/EntryWait.h"
#include "setup/topology/GlobalPreferences.h"
#include "setup/topology/TopologyText.h"
#include "setup/util/SysInfo.h"

using topology_text::fill;
using topology_text::firstValue;
using topology_text::hasValue;

namespace {

bool missing(const char* text) { return text == nullptr || *text == '\0'; }

bool writeSucceeded(int rc) { return rc == 0 || rc == LDAP_ALREADY_EXISTS; }

std::string join(const std::string& rdn, const std::string& parent) { return rdn + LDAP_PATHSEP + parent; }

std::string adminServerSIE(const char* host, const std::string& groupDN) {
    const char* dot = std::strchr(host, '.');
    std::string shortHost = dot != nullptr ? std::string(host, dot) : std::string(host);
    return join("cn=admin-serv-" + shortHost, join("cn=Administration Server", groupDN));
}

// Adds `childDN` to the uniquemember values of the entry at `parentDN`
// (`parent` holds what was read or written there), unless `always` is false
// and it is listed already: a run that stopped between writing an entry and
// linking it leaves the link out, and the next run, finding the entry, adds
// it. Only the new value is sent, so values that the server keeps in another
// spelling (DNs without blanks) are not sent back twice.
void linkMember(Ldap* ldap, const LdapEntry& parent, const char* parentDN, const std::string& childDN, bool always) {
    if (!always) {
        char** members = parent.getAttributes("uniquemember");
        bool linked = false;
        for (char** m = members; m != nullptr && *m != nullptr && !linked; ++m)
            linked = topology_text::sameDN(*m, childDN.c_str());
        LdapEntry::freeAttributes(members);
        if (linked)
            return;
    }
    LdapEntry link(ldap);
    link.setAttribute("uniquemember", childDN.c_str());
    link.update(parentDN);
}

}  // namespace

int setupCreateSIE(LdapEntry* sie, LdapEntry* isie, const char* host, const char* serverRoot,
                   const char* adminDomain) {
    if (sie == nullptr || isie == nullptr || missing(host) || missing(serverRoot) || missing(adminDomain))
        return LDAP_SETUP_MISSING_ARGUMENT;
    if (topology_text::attributesEmpty(*sie) || topology_text::attributesEmpty(*isie))
        return LDAP_SETUP_NO_ATTRIBUTES;
    if (!sie->checkAttribute("objectclass", "quorvaneServer") || !hasValue(*sie, "qvServerID"))
        return LDAP_SETUP_NOT_A_SERVER;

    Ldap* ldap = topology_text::connectionOf(*isie);
    Ldap* sieLdap = topology_text::connectionOf(*sie);
    if (ldap == nullptr || sieLdap == nullptr)
        return LDAP_SETUP_MISSING_ARGUMENT;
    const char* version = ldap->version();
    const bool oldServer = version != nullptr && version[0] == '4';

    std::string product = firstValue(*isie, "cn");
    const bool cnFromName = product.empty();
    if (cnFromName)
        product = firstValue(*isie, "qvProductName");
    if (!hasValue(*isie, "objectclass") || product.empty() || !hasValue(*isie, "qvProductVersion"))
        return LDAP_SETUP_NO_ATTRIBUTES;
    if (cnFromName)
        isie->setAttribute("cn", product.c_str());

    {
        LdapEntry root(ldap);
        if (!root.exists(DEFAULT_ROOT_DN))
            return LDAP_SETUP_NO_CONFIG_ROOT;
    }
    char* domainText = setupFormAdminDomainDN(adminDomain);
    const std::string domainDN = domainText;
    free(domainText);
    LdapEntry domain(ldap);
    if (domain.retrieve(domainDN.c_str()).code() != 0)
        return LDAP_SETUP_NO_DOMAIN;
    if (createGlobalPreferences(ldap, domainDN.c_str()) != 0)
        return LDAP_SETUP_NO_DOMAIN;
    domain.setAttribute("aci", fill(DEFAULT_TQ_CONTAINER_ACI, firstValue(domain, "ou").c_str()).c_str());

    // Host.
    const std::string hostDN = join(std::string("cn=") + host, domainDN);
    LdapEntry hostEntry(ldap);
    if (hostEntry.retrieve(hostDN.c_str()).code() != 0) {
        SysInfo sys;
        hostEntry.setAttribute("objectclass", "top");
        hostEntry.addAttribute("objectclass", "qvHost");
        hostEntry.addAttribute("objectclass", GROUP_OBJECT_CLASS);
        hostEntry.setAttribute("cn", host);
        hostEntry.setAttribute("serverHostname", host);
        hostEntry.setAttribute("qvOsVersion", sys.get("osVersion"));
        hostEntry.setAttribute("qvHardwarePlatform", sys.get("hardwarePlatform"));
        if (!oldServer)
            hostEntry.setAttribute("aci", fill(DEFAULT_HOST_ACI, hostDN.c_str()).c_str());
        int rc = hostEntry.insert(hostDN.c_str()).code();
        if (!writeSucceeded(rc))
            return rc;
        domain.replace(domainDN.c_str());
    }
    waitForEntry(ldap, hostDN.c_str(), nullptr, nullptr);

    // Server group of this server root.
    std::string groupDN;
    std::string adminSieDN;
    LdapEntry group(ldap);
    char* filter = formAdminGroupFilter(serverRoot);
    int found = group.retrieve(filter, 1, hostDN.c_str()).code();
    free(filter);
    if (found == 0) {
        groupDN = group.entryDN();
        adminSieDN = adminServerSIE(host, groupDN);
        group.addAttribute("aci", fill(DEFAULT_ADMINGRP4_ACI, adminSieDN.c_str()).c_str());
        if (!oldServer)
            group.addAttribute("aci", fill(DEFAULT_ADMINGRP_ACI, groupDN.c_str()).c_str());
        group.replace(groupDN.c_str());
        linkMember(ldap, hostEntry, hostDN.c_str(), groupDN, false);
    } else {
        std::string name = DEFAULT_ADMIN_GROUP;
        for (int n = 2;; ++n) {
            LdapEntry probe(ldap);
            if (!probe.exists(join("cn=" + name, hostDN).c_str()))
                break;
            name = std::string(DEFAULT_ADMIN_GROUP) + " (" + std::to_string(n) + ")";
        }
        groupDN = join("cn=" + name, hostDN);
        adminSieDN = adminServerSIE(host, groupDN);
        const std::string userDirDN = join(DEFAULT_USER_DIRINFO_RDN, join(DEFAULT_GLOBAL_PREFS_RDN, domainDN));
        group.setAttribute("objectclass", DEFAULT_ADMIN_GROUP_OBJECT);
        group.addAttribute("objectclass", GROUP_OBJECT_CLASS);
        group.addAttribute("objectclass", DEFAULT_USER_DIRINFO_OBJECT);
        group.setAttribute("qvAdminGroupName", name.c_str());
        group.setAttribute("qvConfigRoot", serverRoot);
        group.setAttribute("qvDirectoryInfoRef", userDirDN.c_str());
        group.setAttribute("qvAdminSIEDN", adminSieDN.c_str());
        if (!oldServer) {
            group.setAttribute("aci", fill(DEFAULT_ADMINGRP_ACI, groupDN.c_str()).c_str());
            group.addAttribute("aci", fill(DEFAULT_ADMINGRP4_ACI, adminSieDN.c_str()).c_str());
        } else if (strcasecmp(product.c_str(), "Administration Server") != 0) {
            group.setAttribute("aci", fill(DEFAULT_ADMINGRP4_ACI, adminSieDN.c_str()).c_str());
        }
        int rc = group.insert(groupDN.c_str()).code();
        if (!writeSucceeded(rc))
            return rc;
        waitForEntry(ldap, groupDN.c_str(), nullptr, nullptr);
        linkMember(ldap, hostEntry, hostDN.c_str(), groupDN, true);
    }

    // Installed product.
    NVPair clock;
    clock.stampTime();
    const std::string stamp = clock.timeStamp();
    isie->addAttribute("objectclass", GROUP_OBJECT_CLASS);
    isie->addAttribute("objectclass", "qvApplication");
    isie->setAttribute("installationTimeStamp", stamp.c_str());

    const std::string isieDN = join("cn=" + product, groupDN);
    {
        LdapEntry stored(ldap);
        if (stored.retrieve(isieDN.c_str()).code() != 0) {
            if (!oldServer)
                isie->addAttribute("aci", fill(DEFAULT_PRODUCT_ACI, isieDN.c_str()).c_str());
            int rc = isie->insert(isieDN.c_str()).code();
            if (!writeSucceeded(rc))
                return rc;
            linkMember(ldap, group, groupDN.c_str(), isieDN, true);
        } else {
            topology_text::copyValues(stored, *isie, "uniquemember");
            topology_text::copyValues(stored, *isie, "aci");
            int rc = isie->replace(isieDN.c_str()).code();
            if (!writeSucceeded(rc))
                return rc;
            linkMember(ldap, group, groupDN.c_str(), isieDN, false);
        }
    }
    waitForEntry(ldap, isieDN.c_str(), "installationTimeStamp", stamp.c_str());
    isie->retrieve(isieDN.c_str());

    // Server instance.
    sie->addAttribute("objectclass", GROUP_OBJECT_CLASS);
    sie->setAttribute("serverHostName", host);
    std::string cn = firstValue(*sie, "cn");
    if (cn.empty()) {
        cn = firstValue(*sie, "qvServerID");
        sie->setAttribute("cn", cn.c_str());
    }
    const std::string sieDN = join("cn=" + cn, isieDN);
    sie->addAttribute("aci", fill(DEFAULT_SIE_ACI_1, sieDN.c_str()).c_str());
    sie->addAttribute("aci", fill(DEFAULT_SIE_ACI_2, sieDN.c_str()).c_str());
    sie->addAttribute("uniquemember", sieDN.c_str());
    sie->addAttribute("uniquemember", adminSieDN.c_str());
    sie->setAttribute("installationTimeStamp", stamp.c_str());

    int rc = sie->exists(sieDN.c_str()) ? sie->replace(sieDN.c_str()).code() : sie->insert(sieDN.c_str()).code();
    if (rc != 0)
        return rc;
    waitForEntry(sieLdap, sieDN.c_str(), "installationTimeStamp", stamp.c_str());
    isie->addAttribute("uniquemember", sieDN.c_str());
    isie->update(isieDN.c_str());
    return 0;
}

int createSIE(LdapEntry* sie, LdapEntry* isie, const char* host, const char* serverRoot, const char* adminDomain) {
    return setupCreateSIE(sie, isie, host, serverRoot, adminDomain);
}
