// The URL helpers on URL-shaped text: each input byte picks a character of
// the Base64 alphabet or one of ":/%?=,.[]", so most inputs look like
// "ldap://host:port/dn" fragments.
#include "setup/configdir/LdapUrl.h"
#include "setup/util/SetupMemory.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"
                         ":/%?=,.[]//";
const char kRoot[] = "o=QuorvaneRoot";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string url;
    url.reserve(size + 7);
    // A leading byte below 128 asks for the usual scheme in front.
    size_t i = 0;
    if (size > 0 && data[0] < 128) {
        url = "ldap://";
        i = 1;
    }
    for (; i < size; ++i)
        url += kAlphabet[data[i] % (sizeof kAlphabet - 1)];

    char* formed = setupFormConfigLdapURL(url.c_str());
    char* stripped = setupStripConfigLdapURL(url.c_str());
    if (formed == nullptr || stripped == nullptr)
        abort();
    // Both are empty together; otherwise formed = stripped + root DN, and
    // stripped is a prefix of the URL (or the whole URL and "/").
    const size_t fl = strlen(formed), sl = strlen(stripped);
    if ((fl == 0) != (sl == 0))
        abort();
    if (sl > 0) {
        if (fl != sl + strlen(kRoot) || strncmp(formed, stripped, sl) != 0 || strcmp(formed + sl, kRoot) != 0)
            abort();
        if (stripped[sl - 1] != '/' || strncmp(stripped, url.c_str(), sl - 1) != 0)
            abort();
    }
    setupFree(formed);
    setupFree(stripped);

    char* host = nullptr;
    char* dn = nullptr;
    int port = 0;
    if (setupParseLdapUrl(url.c_str(), &host, &port, &dn)) {
        char* reparsedHost = nullptr;
        int reparsedPort = 0;
        // Stripping keeps the server part, so it parses to the same server.
        char* bare = setupStripConfigLdapURL(url.c_str());
        if (bare[0] != '\0' && setupParseLdapUrl(bare, &reparsedHost, &reparsedPort, nullptr)) {
            if (reparsedPort != port || (host == nullptr) != (reparsedHost == nullptr) ||
                (host != nullptr && strcmp(host, reparsedHost) != 0))
                abort();
        }
        setupFree(reparsedHost);
        setupFree(bare);
    }
    setupFree(host);
    setupFree(dn);
    return 0;
}
