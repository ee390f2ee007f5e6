/*
 * Builds the DN of a domain's global record, reads that record, and supplies the two steps shared
 * with the other readers: finding the entry that holds the URL and copying its values out.
 * setupGetGlobalUserDirectory reads one fixed DN and follows no reference, whereas
 * findDirectoryInfoEntry may move from entry to entry. Texts handed out are allocated with malloc
 * and belong to the caller.
 */
#include "setup/topology/UserDirectoryLookup.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "setup/base/DirectoryNames.h"
#include "setup/ldap/DomainWalk.h"
#include "setup/ldap/Ldap.h"
#include "setup/ldap/LdapEntry.h"
#include "setup/topology/DnNames.h"

namespace {

// Failed reads count towards this limit as well as successful ones.
const int kMaxReads = 3;

bool isDN(const char* text) { return std::strchr(text, '=') || std::strchr(text, ','); }

}  // namespace

char* formGlobalUserDirectoryDN(const char* adminDomain) {
    if (!adminDomain)
        return nullptr;
    // The name "example.com" gives the two fixed RDNs, then "ou=example.com, " and
    // DEFAULT_ROOT_DN; a domain given as a DN is appended unchanged.
    std::string dn = std::string(DEFAULT_USER_DIRINFO_RDN) + ", " + DEFAULT_GLOBAL_PREFS_RDN + ", ";
    if (isDN(adminDomain))
        dn += adminDomain;
    else
        dn += std::string("ou=") + adminDomain + ", " + DEFAULT_ROOT_DN;
    return strdup(dn.c_str());
}

void returnDirectoryInfoValues(const LdapEntry* entry, char** url, char** bindDN, char** bindPwd) {
    if (!entry)
        return;
    if (url) {
        if (char* stored = entry->getAttribute("qvDirectoryURL")) {
            std::string combined = stored;
            char* failover = entry->getAttribute("qvDirectoryFailoverList");
            if (failover && *failover) {
                // the fail-over servers go between the first server and the base DN,
                // which starts at the first "/" after the scheme's "//" (a URL without
                // a DN has none, and a DN may hold "/" itself)
                const char* scheme = std::strstr(stored, "://");
                const char* slash = std::strchr(scheme ? scheme + 3 : stored, '/');
                std::string base = slash ? slash : "";
                std::string head = slash ? std::string(stored, static_cast<size_t>(slash - stored)) : combined;
                combined = head + " " + failover + base;
            }
            std::free(failover);
            // Must come after `head` and `base` are built, since `slash` points into this text.
            std::free(stored);
            *url = strdup(combined.c_str());
        }
    }
    if (bindDN) {
        // The text from getAttribute is passed on without another copy, so the caller releases it.
        if (char* v = entry->getAttribute("qvBindDN"))
            *bindDN = v;
    }
    if (bindPwd) {
        if (char* v = entry->getAttribute("qvBindPassword"))
            *bindPwd = v;
    }
}

int findDirectoryInfoEntry(LdapEntry* entry, const char* dn) {
    if (!entry || !dn)
        return LDAP_SETUP_MISSING_ARGUMENT;
    std::string target = dn;
    // The read limit also ends circular references: two entries naming each other stop the loop
    // after the third read.
    for (int reads = 1;; ++reads) {
        LdapError read = entry->retrieve(target.c_str());
        if (read.code() != 0) {
            // `target` is unchanged here, so the next round tries the same DN again.
            if (reads < kMaxReads)
                continue;
            return read.code();
        }
        // A URL takes precedence, so a reference in the same entry is not followed.
        if (entry->attributes().numListItems("qvDirectoryURL") > 0)
            return 0;
        char* ref = entry->getAttribute("qvDirectoryInfoRef");
        if (!ref)
            return LDAP_SETUP_NOT_FOUND;
        target = ref;
        std::free(ref);
        if (reads >= kMaxReads)
            return 0;
    }
}

int setupGetGlobalUserDirectory(Ldap* ldap, const char* adminDomain, char** url, char** bindDN, char** bindPwd) {
    if (!ldap || !adminDomain || !url)
        return LDAP_SETUP_MISSING_ARGUMENT;
    *url = nullptr;
    if (bindDN)
        *bindDN = nullptr;
    if (bindPwd)
        *bindPwd = nullptr;
    char* dn = formGlobalUserDirectoryDN(adminDomain);
    if (!dn)
        return LDAP_SETUP_MISSING_ARGUMENT;
    LdapEntry entry(ldap);
    LdapError read = entry.retrieve(dn);
    std::free(dn);
    if (read.code() != 0)
        return read.code();
    // A record without a URL still gives 0, with `url` left at the null set above.
    returnDirectoryInfoValues(&entry, url, bindDN, bindPwd);
    return 0;
}

int getGlobalUserDirectory(Ldap* ldap, const char* adminDomain, char** url, char** bindDN, char** bindPwd) {
    return setupGetGlobalUserDirectory(ldap, adminDomain, url, bindDN, bindPwd);
}
