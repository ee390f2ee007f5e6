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
    // a missing link is added by the next run, which finds the entry unlinked
    (void)link.update(parentDN);
}

// What the phases of setupCreateSIE share: the connections and the DNs that
// each phase settles for the ones after it.
struct Placement {
    Ldap* ldap = nullptr;     // the ISIE's connection, which writes the tree
    Ldap* sieLdap = nullptr;  // the SIE's connection
    bool oldServer = false;   // a version 4 server takes fewer ACIs
    const char* host = nullptr;
    const char* serverRoot = nullptr;
    std::string product;
    std::string domainDN;
    std::string hostDN;
    std::string groupDN;
    std::string adminSieDN;
    std::string isieDN;
    std::string stamp;
};

// The host's entry below the domain, written when it is not there yet;
// `hostEntry` then holds what was read or written.
int placeHost(const Placement& at, LdapEntry& domain, LdapEntry& hostEntry) {
    int read = hostEntry.retrieve(at.hostDN.c_str()).code();
    // only an entry that is not there is written; a read that failed (an
    // answer out of scope, a server gone) stops the registration
    if (read != 0 && read != LDAP_SETUP_NOT_FOUND)
        return read;
    if (read != 0) {
        SysInfo sys;
        hostEntry.setAttribute("objectclass", "top");
        hostEntry.addAttribute("objectclass", "qvHost");
        hostEntry.addAttribute("objectclass", GROUP_OBJECT_CLASS);
        hostEntry.setAttribute("cn", at.host);
        hostEntry.setAttribute("serverHostname", at.host);
        hostEntry.setAttribute("qvOsVersion", sys.get("osVersion"));
        hostEntry.setAttribute("qvHardwarePlatform", sys.get("hardwarePlatform"));
        if (!at.oldServer)
            hostEntry.setAttribute("aci", fill(DEFAULT_HOST_ACI, at.hostDN.c_str()).c_str());
        int rc = hostEntry.insert(at.hostDN.c_str()).code();
        if (!writeSucceeded(rc))
            return rc;
        (void)domain.replace(at.domainDN.c_str());  // its ACI is a refinement; the host is written
    }
    // each wait only gives a slow server time; later writes report what is missing
    (void)waitForEntry(at.ldap, at.hostDN.c_str(), nullptr, nullptr);
    return 0;
}

// The server group of this server root below the host: the one there gets
// its ACIs again, else a new one under the first free name. Sets the group's
// DN and the administration server's SIE DN.
int placeGroup(Placement& at, const LdapEntry& hostEntry, LdapEntry& group) {
    char* filter = formAdminGroupFilter(at.serverRoot);
    int found = group.retrieve(filter, 1, at.hostDN.c_str()).code();
    free(filter);
    if (found != 0 && found != LDAP_SETUP_NOT_FOUND)
        return found;
    if (found == 0) {
        at.groupDN = group.entryDN();
        at.adminSieDN = adminServerSIE(at.host, at.groupDN);
        group.addAttribute("aci", fill(DEFAULT_ADMINGRP4_ACI, at.adminSieDN.c_str()).c_str());
        if (!at.oldServer)
            group.addAttribute("aci", fill(DEFAULT_ADMINGRP_ACI, at.groupDN.c_str()).c_str());
        (void)group.replace(at.groupDN.c_str());  // the group is there; only its ACIs are renewed
        linkMember(at.ldap, hostEntry, at.hostDN.c_str(), at.groupDN, false);
        return 0;
    }
    std::string name = DEFAULT_ADMIN_GROUP;
    for (int n = 2;; ++n) {
        LdapEntry probe(at.ldap);
        if (!probe.exists(join("cn=" + name, at.hostDN).c_str()))
            break;
        name = std::string(DEFAULT_ADMIN_GROUP) + " (" + std::to_string(n) + ")";
    }
    at.groupDN = join("cn=" + name, at.hostDN);
    at.adminSieDN = adminServerSIE(at.host, at.groupDN);
    const std::string userDirDN = join(DEFAULT_USER_DIRINFO_RDN, join(DEFAULT_GLOBAL_PREFS_RDN, at.domainDN));
    group.setAttribute("objectclass", DEFAULT_ADMIN_GROUP_OBJECT);
    group.addAttribute("objectclass", GROUP_OBJECT_CLASS);
    group.addAttribute("objectclass", DEFAULT_USER_DIRINFO_OBJECT);
    group.setAttribute("qvAdminGroupName", name.c_str());
    group.setAttribute("qvConfigRoot", at.serverRoot);
    group.setAttribute("qvDirectoryInfoRef", userDirDN.c_str());
    group.setAttribute("qvAdminSIEDN", at.adminSieDN.c_str());
    if (!at.oldServer) {
        group.setAttribute("aci", fill(DEFAULT_ADMINGRP_ACI, at.groupDN.c_str()).c_str());
        group.addAttribute("aci", fill(DEFAULT_ADMINGRP4_ACI, at.adminSieDN.c_str()).c_str());
    } else if (strcasecmp(at.product.c_str(), "Administration Server") != 0) {
        group.setAttribute("aci", fill(DEFAULT_ADMINGRP4_ACI, at.adminSieDN.c_str()).c_str());
    }
    int rc = group.insert(at.groupDN.c_str()).code();
    if (!writeSucceeded(rc))
        return rc;
    (void)waitForEntry(at.ldap, at.groupDN.c_str(), nullptr, nullptr);
    linkMember(at.ldap, hostEntry, at.hostDN.c_str(), at.groupDN, true);
    return 0;
}

// The installed product's entry (ISIE) below the group, stamped with this
// run's time: written new, or over the stored one keeping its members and
// ACIs. Sets the ISIE's DN and the stamp; `isie` is read back afterwards.
int placeProduct(Placement& at, const LdapEntry& group, LdapEntry* isie) {
    NVPair clock;
    clock.stampTime();
    at.stamp = clock.timeStamp();
    isie->addAttribute("objectclass", GROUP_OBJECT_CLASS);
    isie->addAttribute("objectclass", "qvApplication");
    isie->setAttribute("installationTimeStamp", at.stamp.c_str());

    at.isieDN = join("cn=" + at.product, at.groupDN);
    {
        LdapEntry stored(at.ldap);
        int read = stored.retrieve(at.isieDN.c_str()).code();
        if (read != 0 && read != LDAP_SETUP_NOT_FOUND)
            return read;
        if (read != 0) {
            if (!at.oldServer)
                isie->addAttribute("aci", fill(DEFAULT_PRODUCT_ACI, at.isieDN.c_str()).c_str());
            int rc = isie->insert(at.isieDN.c_str()).code();
            if (!writeSucceeded(rc))
                return rc;
            linkMember(at.ldap, group, at.groupDN.c_str(), at.isieDN, true);
        } else {
            topology_text::copyValues(stored, *isie, "uniquemember");
            topology_text::copyValues(stored, *isie, "aci");
            int rc = isie->replace(at.isieDN.c_str()).code();
            if (!writeSucceeded(rc))
                return rc;
            linkMember(at.ldap, group, at.groupDN.c_str(), at.isieDN, false);
        }
    }
    (void)waitForEntry(at.ldap, at.isieDN.c_str(), "installationTimeStamp", at.stamp.c_str());
    // read back for the caller; unread, `isie` keeps what was written
    (void)isie->retrieve(at.isieDN.c_str());
    return 0;
}

// The server instance's entry (SIE) below the ISIE, written or replaced, and
// listed among the ISIE's members.
int placeInstance(const Placement& at, LdapEntry* sie, LdapEntry* isie) {
    sie->addAttribute("objectclass", GROUP_OBJECT_CLASS);
    sie->setAttribute("serverHostName", at.host);
    std::string cn = firstValue(*sie, "cn");
    if (cn.empty()) {
        cn = firstValue(*sie, "qvServerID");
        sie->setAttribute("cn", cn.c_str());
    }
    const std::string sieDN = join("cn=" + cn, at.isieDN);
    sie->addAttribute("aci", fill(DEFAULT_SIE_ACI_1, sieDN.c_str()).c_str());
    sie->addAttribute("aci", fill(DEFAULT_SIE_ACI_2, sieDN.c_str()).c_str());
    sie->addAttribute("uniquemember", sieDN.c_str());
    sie->addAttribute("uniquemember", at.adminSieDN.c_str());
    sie->setAttribute("installationTimeStamp", at.stamp.c_str());

    int rc = sie->exists(sieDN.c_str()) ? sie->replace(sieDN.c_str()).code() : sie->insert(sieDN.c_str()).code();
    if (rc != 0)
        return rc;
    (void)waitForEntry(at.sieLdap, sieDN.c_str(), "installationTimeStamp", at.stamp.c_str());
    isie->addAttribute("uniquemember", sieDN.c_str());
    (void)isie->update(at.isieDN.c_str());  // the SIE is written; a lost link is added by the next run
    return 0;
}

}  // namespace

int setupCreateSIE(LdapEntry* sie, LdapEntry* isie, const char* host, const char* serverRoot, const char* adminDomain) {
    if (sie == nullptr || isie == nullptr || missing(host) || missing(serverRoot) || missing(adminDomain))
        return LDAP_SETUP_MISSING_ARGUMENT;
    if (topology_text::attributesEmpty(*sie) || topology_text::attributesEmpty(*isie))
        return LDAP_SETUP_NO_ATTRIBUTES;
    if (!sie->checkAttribute("objectclass", "quorvaneServer") || !hasValue(*sie, "qvServerID"))
        return LDAP_SETUP_NOT_A_SERVER;

    Placement at;
    at.host = host;
    at.serverRoot = serverRoot;
    at.ldap = topology_text::connectionOf(*isie);
    at.sieLdap = topology_text::connectionOf(*sie);
    if (at.ldap == nullptr || at.sieLdap == nullptr)
        return LDAP_SETUP_MISSING_ARGUMENT;
    const char* version = at.ldap->version();
    at.oldServer = version != nullptr && version[0] == '4';

    at.product = firstValue(*isie, "cn");
    const bool cnFromName = at.product.empty();
    if (cnFromName)
        at.product = firstValue(*isie, "qvProductName");
    if (!hasValue(*isie, "objectclass") || at.product.empty() || !hasValue(*isie, "qvProductVersion"))
        return LDAP_SETUP_NO_ATTRIBUTES;
    if (cnFromName)
        isie->setAttribute("cn", at.product.c_str());

    {
        LdapEntry root(at.ldap);
        if (!root.exists(DEFAULT_ROOT_DN))
            return LDAP_SETUP_NO_CONFIG_ROOT;
    }
    char* domainText = setupFormAdminDomainDN(adminDomain);
    at.domainDN = domainText;
    free(domainText);
    LdapEntry domain(at.ldap);
    if (domain.retrieve(at.domainDN.c_str()).code() != 0)
        return LDAP_SETUP_NO_DOMAIN;
    if (createGlobalPreferences(at.ldap, at.domainDN.c_str()) != 0)
        return LDAP_SETUP_NO_DOMAIN;
    domain.setAttribute("aci", fill(DEFAULT_TQ_CONTAINER_ACI, firstValue(domain, "ou").c_str()).c_str());

    at.hostDN = join(std::string("cn=") + host, at.domainDN);
    LdapEntry hostEntry(at.ldap);
    if (int rc = placeHost(at, domain, hostEntry))
        return rc;
    LdapEntry group(at.ldap);
    if (int rc = placeGroup(at, hostEntry, group))
        return rc;
    if (int rc = placeProduct(at, group, isie))
        return rc;
    return placeInstance(at, sie, isie);
}

int createSIE(LdapEntry* sie, LdapEntry* isie, const char* host, const char* serverRoot, const char* adminDomain) {
    return setupCreateSIE(sie, isie, host, serverRoot, adminDomain);
}
