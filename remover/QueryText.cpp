#include "remover/QueryText.h"

#include <cstring>

#include "setup/ldap/LdapUrlCheck.h"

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

bool urlNamesPort(const char* url) { return ldapUrlNamedPort(url) != 0; }
