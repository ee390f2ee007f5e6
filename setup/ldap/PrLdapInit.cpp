#include "setup/ldap/PrLdapInit.h"

#include <cstring>
#include <string>

namespace {

// ldapi:// carries the socket path percent-encoded in the host part.
std::string encodePath(const char* path) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (const char* p = path; *p; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
            c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

}  // namespace

LDAP* prldap_init(const char* host, int port, int /*shared*/, const char* scheme) {
    std::string s = scheme && *scheme ? scheme : "ldap";
    std::string uri;
    if (s == "ldapi") {
        uri = "ldapi://" + (host && *host ? encodePath(host) : std::string());
    } else {
        if (!host || !*host || port <= 0 || port > 65535)
            return nullptr;
        // The parser decoded the host; encode it again so that it cannot
        // reshape the URL. An IPv6 literal needs its brackets back.
        std::string h = std::strchr(host, ':') ? "[" + std::string(host) + "]" : encodePath(host);
        uri = s + "://" + h + ":" + std::to_string(port);
    }
    LDAP* ld = nullptr;
    if (ldap_initialize(&ld, uri.c_str()) != LDAP_SUCCESS)
        return nullptr;
    return ld;
}
