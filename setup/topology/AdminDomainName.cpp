/*
 * Turns a domain name into its DN and back by looking for "=" and ",", with no full DN parsing.
 * Results are malloc'd, also when the input is just copied.
 */
#include "setup/topology/AdminDomainName.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "setup/base/DirectoryNames.h"

char* setupFormAdminDomainDN(const char* domain) {
    if (!domain)
        return nullptr;
    const char* root = DEFAULT_ROOT_DN;
    // The 10 extra bytes cover "ou=", ", " and the terminating NUL, which take 6.
    size_t size = strlen(domain) + strlen(root) + 10;
    char* dn = static_cast<char*>(malloc(size));
    if (!dn)
        return nullptr;
    if (strpbrk(domain, "=,"))
        memcpy(dn, domain, strlen(domain) + 1);
    else
        snprintf(dn, size, "ou=%s, %s", domain, root);
    return dn;
}

char* setupStripAdminDomainDN(const char* dn) {
    if (!dn)
        return nullptr;
    const char* first = strpbrk(dn, "=,");
    const char* second = first ? strpbrk(first + 1, "=,") : nullptr;
    if (!second)
        return strdup(dn);
    // For "ou=example.com, o=QuorvaneRoot" the separators are at 2 and 14, so 14 - 2 - 1 = 11
    // characters, "example.com", are copied.
    size_t len = static_cast<size_t>(second - first - 1);
    char* name = static_cast<char*>(malloc(len + 1));
    if (!name)
        return nullptr;
    memcpy(name, first + 1, len);
    name[len] = '\0';
    return name;
}

char* formAdminDomainDN(const char* domain) { return setupFormAdminDomainDN(domain); }

char* stripAdminDomainDN(const char* dn) { return setupStripAdminDomainDN(dn); }
