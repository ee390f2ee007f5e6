#include "remover/QueryText.h"

#include <cstring>

std::string formEscape(const char* value) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(value); p && *p; ++p) {
        unsigned char c = *p;
        if (c == '%' || c == '+' || c == '&' || c == '=' || c == ' ' || c < 0x20 || c == 0x7f) {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

bool urlNamesPort(const char* url) {
    const char* p = url ? strstr(url, "://") : nullptr;
    if (!p) return false;
    p += 3;
    std::string authority(p, strcspn(p, "/?"));
    size_t close = authority.rfind(']');
    size_t colon = authority.rfind(':');
    if (colon == std::string::npos || (close != std::string::npos && colon < close)) return false;
    std::string digits = authority.substr(colon + 1);
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos) return false;
    return digits.find_first_not_of('0') != std::string::npos;
}
