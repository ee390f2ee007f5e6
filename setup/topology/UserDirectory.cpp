/*
 * Registers a domain's global user-directory record and reads the record that applies to a server
 * instance or server group. Both readers clear the outputs, work out a starting DN and pass it to
 * readRecord, which follows references with findDirectoryInfoEntry before it copies the values
 * out. The writer splits the combined URL into two attributes that returnDirectoryInfoValues joins
 * again, so a change to the stored form has to be made on both sides.
 */
#include "setup/topology/UserDirectory.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "setup/base/DirectoryNames.h"
#include "setup/ldap/Ldap.h"
#include "setup/ldap/LdapEntry.h"
#include "setup/topology/AdminGroupFilter.h"
#include "setup/topology/DnNames.h"
#include "setup/topology/UserDirectoryLookup.h"
#include "setup/topology/UserDirectoryUrl.h"

namespace {

// Needed because returnDirectoryInfoValues leaves an output alone when the record has no value for
// it; without this a caller could free a stale pointer. `url` is written unchecked, so callers
// test it first.
void clearOutputs(char** url, char** bindDN, char** bindPwd) {
    *url = nullptr;
    if (bindDN != nullptr)
        *bindDN = nullptr;
    if (bindPwd != nullptr)
        *bindPwd = nullptr;
}

// The record at `dn` or the one its references lead to, copied out.
int readRecord(Ldap* ldap, const char* dn, char** url, char** bindDN, char** bindPwd) {
    LdapEntry entry(ldap);
    // On failure the outputs keep the nulls set by clearOutputs, because nothing is copied before
    // the lookup has succeeded.
    int rc = findDirectoryInfoEntry(&entry, dn);
    if (rc != 0)
        return rc;
    returnDirectoryInfoValues(&entry, url, bindDN, bindPwd);
    return 0;
}

}  // namespace

int setupAddGlobalUserDirectory(Ldap* ldap, const char* adminDomain, const char* url, const char* bindDN,
                                const char* bindPwd) {
    if (ldap == nullptr || adminDomain == nullptr || url == nullptr)
        return LDAP_SETUP_MISSING_ARGUMENT;
    // The null check above matters here: a null domain would give a null DN text, from which no
    // std::string may be built.
    char* dnText = formGlobalUserDirectoryDN(adminDomain);
    const std::string dn = dnText;
    free(dnText);

    LdapEntry record(ldap);
    if (record.exists(dn.c_str()))
        return 0;  // a registered record is never changed
    record.setAttribute("objectclass", "top");
    record.addAttribute("objectclass", DEFAULT_USER_DIRINFO_OBJECT);
    record.setAttribute("cn", DEFAULT_USER_DIRINFO);

    std::string first;
    std::string failover;
    splitUserDirectoryUrl(url, &first, &failover);
    record.setAttribute("qvDirectoryURL", first.c_str());
    record.setAttribute("qvDirectoryFailoverList", failover.c_str());
    // A password is stored only together with a bind DN; given alone it is dropped.
    if (bindDN != nullptr) {
        record.setAttribute("qvBindDN", bindDN);
        if (bindPwd != nullptr)
            record.setAttribute("qvBindPassword", bindPwd);
    }
    return record.insert(dn.c_str()).code();
}

int setupGetUserDirectory(Ldap* ldap, const char* sieDN, char** url, char** bindDN, char** bindPwd) {
    if (ldap == nullptr || sieDN == nullptr || url == nullptr)
        return LDAP_SETUP_MISSING_ARGUMENT;
    // Done after the argument check, so a call refused with LDAP_SETUP_MISSING_ARGUMENT leaves the
    // caller's outputs as they were.
    clearOutputs(url, bindDN, bindPwd);
    const std::string dn = std::string("cn=configuration") + LDAP_PATHSEP + sieDN;
    return readRecord(ldap, dn.c_str(), url, bindDN, bindPwd);
}

int setupGetLocalUserDirectory(Ldap* ldap, const char* adminDomain, const char* host, const char* serverRoot,
                               char** url, char** bindDN, char** bindPwd) {
    if (ldap == nullptr || adminDomain == nullptr || host == nullptr || serverRoot == nullptr || url == nullptr)
        return LDAP_SETUP_MISSING_ARGUMENT;
    clearOutputs(url, bindDN, bindPwd);
    std::string domainDN = adminDomain;
    // Text with neither "=" nor "," is a plain name: "example.com" becomes "ou=example.com" below
    // DEFAULT_ROOT_DN, while "ou=a, o=b" is used as it stands. isDN in UserDirectoryLookup.cpp
    // applies the same test and has to stay in step.
    if (std::strpbrk(adminDomain, "=,") == nullptr)
        domainDN = std::string("ou=") + adminDomain + LDAP_PATHSEP + DEFAULT_ROOT_DN;
    const std::string hostDN = std::string("cn=") + host + LDAP_PATHSEP + domainDN;

    LdapEntry group(ldap);
    char* filter = formAdminGroupFilter(serverRoot);
    int rc = group.retrieve(filter, 2, hostDN.c_str()).code();
    // Released before the result is looked at, so the error return does not leak it.
    free(filter);
    if (rc != 0)
        return rc;
    // Only the DN of the group found is used. readRecord reads that entry again, because the URL
    // may sit in another entry that the group refers to.
    const std::string groupDN = group.entryDN();
    return readRecord(ldap, groupDN.c_str(), url, bindDN, bindPwd);
}

int addGlobalUserDirectory(Ldap* ldap, const char* adminDomain, const char* url, const char* bindDN,
                           const char* bindPwd) {
    return setupAddGlobalUserDirectory(ldap, adminDomain, url, bindDN, bindPwd);
}

int getUserDirectory(Ldap* ldap, const char* sieDN, char** url, char** bindDN, char** bindPwd) {
    return setupGetUserDirectory(ldap, sieDN, url, bindDN, bindPwd);
}

int getLocalUserDirectory(Ldap* ldap, const char* adminDomain, const char* host, const char* serverRoot, char** url,
                          char** bindDN, char** bindPwd) {
    return setupGetLocalUserDirectory(ldap, adminDomain, host, serverRoot, url, bindDN, bindPwd);
}
