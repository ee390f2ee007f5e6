#include "setup/ldap/LdapFilter.h"

#include <cstring>

std::string ldapEscapeFilterValue(const char* value, size_t length) {
    static const char hex[] = "0123456789abcdef";
    std::string out;
    if (!value)
        return out;
    out.reserve(length);
    for (size_t i = 0; i < length; ++i) {
        unsigned char c = static_cast<unsigned char>(value[i]);
        if (c == '*' || c == '(' || c == ')' || c == '\\' || c == '\0') {
            out += '\\';
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

std::string ldapEscapeFilterValue(const char* value) {
    return ldapEscapeFilterValue(value, value ? std::strlen(value) : 0);
}

std::string ldapEqualityFilter(const char* attr, const char* value) {
    return std::string("(") + (attr ? attr : "") + "=" + ldapEscapeFilterValue(value) + ")";
}
