/*
 * Reads and writes the default configuration directory settings (URL, administrator, admin domain)
 * kept in text files below a server root. Reading tries one file and then, for the URL and the
 * domain, falls back to a second. Writing treats each value by itself, so one that is skipped does
 * not hold back the others.
 */
#include "setup/configdir/ConfigLdapInfo.h"

#include "setup/configdir/LdapUrl.h"
#include "setup/topology/AdminDomainName.h"
#include "setup/topology/AnswerFileKeys.h"
#include "setup/util/KeyValueFile.h"
#include "setup/util/SetupMemory.h"

#include <ldap.h>

#include <cstdio>

namespace {

const char* const kLdapConf = "shared/config/ldap.conf";
const char* const kDbSwitchConf = "shared/config/dbswitch.conf";
const char* const kDsConf = "shared/config/ds.conf";

const int kPathSize = 2048;
const int kLineSize = 100;

// Joins server root and file name; false when the path does not fit.
bool filePath(char (&out)[kPathSize], const char* serverRoot, const char* rel) {
    // snprintf returns the length the whole path needs, so a result of 2048 or more means it was
    // cut.
    int n = snprintf(out, sizeof out, "%s/%s", serverRoot, rel);
    return n >= 0 && n < kPathSize;
}

// Null when the path does not fit, which callers treat like a setting that was not found.
char* readSetting(const char* serverRoot, const char* rel, const char* key, const char* separator) {
    char path[kPathSize];
    if (!filePath(path, serverRoot, rel))
        return nullptr;
    return setupGetFileString(key, separator, path);
}

void writeLine(const char* serverRoot, const char* rel, const char* key, const char* line) {
    char path[kPathSize];
    if (!filePath(path, serverRoot, rel))
        return;
    const char* keys[] = {key, nullptr};
    const char* lines[] = {line, nullptr};
    // the settings are written as far as they can be; this side reports nothing
    (void)setupFileUpdateLines(keys, lines, path);
}

}  // namespace

// A null result pointer means that value is not wanted. Those asked for are set in every case, to
// null when there is no server root or no setting.
void setupGetDefaultLdapInfo(const char* serverRoot, char** ldapURL, char** adminUser, char** adminDomain) {
    if (ldapURL != nullptr) {
        *ldapURL = serverRoot != nullptr ? readSetting(serverRoot, kLdapConf, "ConfigURL", " ") : nullptr;
        if (*ldapURL == nullptr && serverRoot != nullptr)
            *ldapURL = readSetting(serverRoot, kDbSwitchConf, "directory default", " ");
        // Only text that is an LDAP URL is unescaped, and this happens in place.
        if (*ldapURL != nullptr && ldap_is_ldap_url(*ldapURL))
            unescape_ldap_basedn(*ldapURL);
    }
    if (adminUser != nullptr)
        *adminUser = serverRoot != nullptr ? readSetting(serverRoot, kLdapConf, "admnm", " ") : nullptr;
    if (adminDomain != nullptr) {
        *adminDomain = nullptr;
        if (serverRoot == nullptr)
            return;
        *adminDomain = readSetting(serverRoot, kLdapConf, DS_ADMIN_DOMAIN, ":");
        if (*adminDomain == nullptr) {
            // The second file holds the domain as a DN, which is reduced to the name. dn is
            // released here, so the result must not point into it.
            char* dn = readSetting(serverRoot, kDsConf, "AdminDomain", ":");
            if (dn != nullptr) {
                *adminDomain = setupStripAdminDomainDN(dn);
                setupFree(dn);
            }
        }
    }
}

void setupSetDefaultLdapInfo(const char* serverRoot, const char* ldapURL, const char* adminUser,
                             const char* adminDomain) {
    if (serverRoot == nullptr)
        return;
    char line[kLineSize];
    // A cut line would record a wrong setting, so an overlong one is skipped.
    auto fits = [](int n) { return n >= 0 && n < kLineSize; };
    // The line holds 99 characters and its terminator. "directory default " takes 18, so a URL of
    // up to 81 characters is written and a longer one leaves the file as it was.
    if (ldapURL != nullptr && fits(snprintf(line, sizeof line, "directory default %s", ldapURL)))
        writeLine(serverRoot, kDbSwitchConf, "directory default ", line);
    if (adminUser != nullptr && fits(snprintf(line, sizeof line, "admnm  %s", adminUser)))
        writeLine(serverRoot, kLdapConf, "admnm", line);
    if (adminDomain != nullptr && fits(snprintf(line, sizeof line, "%s:%s", DS_ADMIN_DOMAIN, adminDomain)))
        writeLine(serverRoot, kDsConf, "AdminDomain", line);
}

void getDefaultLdapInfo(const char* serverRoot, char** ldapURL, char** adminUser, char** adminDomain) {
    setupGetDefaultLdapInfo(serverRoot, ldapURL, adminUser, adminDomain);
}
