/*
 * Cuts LDAP URLs at the end of their host part to build new ones, and splits them into host, port
 * and base DN. Forming, stripping and parsing share one search for that end, so they agree on
 * where the host part stops. Forming and stripping work on the text alone, while parsing leaves
 * the grammar to libldap after checking the port range.
 */
#include "setup/configdir/LdapUrl.h"

#include "setup/base/DirectoryNames.h"
#include "setup/ldap/LdapUrlCheck.h"
#include "setup/util/SetupMemory.h"

#include <ldap.h>

#include <cstring>
#include <string>

namespace {

// The digit value of one escape character: below "A" decimal, else a letter
// in either case.
unsigned escapeDigit(unsigned char c) {
    if (c < 'A')
        return static_cast<unsigned>(c) - '0';
    // Clearing bit 0x20 folds lower case onto upper case: "f" is 102, becomes 70 and gives 15.
    return (static_cast<unsigned>(c) & ~0x20u) - 55u;
}

// Offset of the "/" that ends the host part: the first "/" after the "//"
// at the first "/". `hasSlashes` tells whether the URL has that "//".
size_t hostEnd(const char* url, bool& hasSlashes) {
    const char* first = strchr(url, '/');
    hasSlashes = first != nullptr && first[1] == '/';
    if (!hasSlashes)
        return 0;
    const char* end = strchr(first + 2, '/');
    return end != nullptr ? static_cast<size_t>(end - url) : strlen(url);
}

char* allocEmpty(size_t size) {
    char* out = static_cast<char*>(setupMalloc(static_cast<unsigned>(size)));
    if (out != nullptr)
        out[0] = '\0';
    return out;
}

}  // namespace

void unescape_ldap_basedn(char* text) {
    if (text == nullptr || strchr(text, '%') == nullptr)
        return;
    const size_t len = strlen(text);
    size_t w = 0;
    for (size_t i = 0; i < len; ++i) {
        // Output never overtakes input, so decoding in place works. A decoded character is not
        // read again: "%2541" becomes "%41", not "A".
        if (text[i] == '%' && i + 2 < len) {
            unsigned hi = escapeDigit(static_cast<unsigned char>(text[i + 1]));
            unsigned lo = escapeDigit(static_cast<unsigned char>(text[i + 2]));
            text[w++] = static_cast<char>((hi * 16u + lo) & 0xffu);
            i += 2;
        } else {
            text[w++] = text[i];
        }
    }
    text[w] = '\0';
}

char* setupFormConfigLdapURL(const char* url) {
    if (url == nullptr)
        return nullptr;
    const size_t len = strlen(url);
    // The host part is at most `len` long; the 2 extra bytes hold the "/" and the terminating
    // zero.
    char* out = allocEmpty(len + strlen(DEFAULT_ROOT_DN) + 2);
    if (out == nullptr)
        return nullptr;
    bool hasSlashes;
    size_t end = hostEnd(url, hasSlashes);
    if (!hasSlashes || end == 0)
        return out;
    memcpy(out, url, end);
    out[end] = '/';
    strcpy(out + end + 1, DEFAULT_ROOT_DN);
    return out;
}

char* setupStripConfigLdapURL(const char* url) {
    if (url == nullptr)
        return nullptr;
    const size_t len = strlen(url);
    char* out = allocEmpty(len + 2);
    if (out == nullptr)
        return nullptr;
    bool hasSlashes;
    size_t end = hostEnd(url, hasSlashes);
    if (!hasSlashes)
        return out;
    memcpy(out, url, end);
    out[end] = '/';
    out[end + 1] = '\0';
    return out;
}

int setupParseLdapUrl(const char* url, char** host, int* port, char** baseDN) {
    if (url == nullptr)
        return 0;
    std::string copy(url);
    bool hasSlashes;
    if (hostEnd(url, hasSlashes) == copy.size() && hasSlashes)
        copy += '/';
    // Cleared ahead of the checks so that each later failure leaves null, 0 and null. Earlier
    // values are overwritten, not released.
    if (host != nullptr)
        *host = nullptr;
    if (port != nullptr)
        *port = 0;
    if (baseDN != nullptr)
        *baseDN = nullptr;
    if (!ldap_is_ldap_url(copy.c_str()))
        return 0;
    // libldap reads ":4294967685" as 389 and takes ":0" for no port at all
    if (!ldapUrlPortInRange(copy.c_str()))
        return 0;
    LDAPURLDesc* desc = nullptr;
    if (ldap_url_parse(copy.c_str(), &desc) != LDAP_URL_SUCCESS || desc == nullptr)
        return 0;
    if (host != nullptr)
        *host = setupStrdup(desc->lud_host);
    if (baseDN != nullptr && desc->lud_dn != nullptr && desc->lud_dn[0] != '\0')
        *baseDN = setupStrdup(desc->lud_dn);
    if (port != nullptr)
        *port = desc->lud_port;
    // The descriptor owns its texts, so the copies must be taken before this.
    ldap_free_urldesc(desc);
    return 1;
}

char* formConfigLdapURL(const char* url) { return setupFormConfigLdapURL(url); }

char* stripConfigLdapURL(const char* url) { return setupStripConfigLdapURL(url); }

int ParseLdapUrl(const char* url, char** host, int* port, char** baseDN) {
    return setupParseLdapUrl(url, host, port, baseDN);
}
