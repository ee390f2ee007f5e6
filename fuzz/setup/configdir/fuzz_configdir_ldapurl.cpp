// %-decoding and LDAP URL parsing of arbitrary text, raw and decoded.
#include "setup/configdir/LdapUrl.h"
#include "setup/util/SetupMemory.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void parse(const char* url) {
    char* host = nullptr;
    char* dn = nullptr;
    int port = -1;
    int ok = setupParseLdapUrl(url, &host, &port, &dn);
    if (!ok && (host != nullptr || dn != nullptr || port != 0))
        abort();  // a refused URL leaves null, 0 and null
    if (dn != nullptr && dn[0] == '\0')
        abort();  // an empty DN is reported as none
    setupFree(host);
    setupFree(dn);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    text = text.c_str();  // a C text ends at its first zero byte
    const size_t before = text.size();
    parse(text.c_str());

    std::string decoded = text;
    unescape_ldap_basedn(&decoded[0]);
    const size_t after = strlen(decoded.c_str());
    if (after > before)
        abort();
    if (text.find('%') == std::string::npos && decoded != text)
        abort();
    parse(decoded.c_str());
    return 0;
}
