/*
 * Turns outside text into a search filter: characters with a meaning in filter syntax are
 * hex-escaped, so `a*` under `cn` gives `(cn=a\2a)`.
 */
#include "setup/ldap/LdapFilter.h"

#include <cstring>

#include "setup/text/HexEscape.h"

std::string ldapEscapeFilterValue(const char* value, size_t length) {
    if (!value)
        return std::string();
    return hexEscape(value, length, '\\', HexDigits::Lower,
                     [](unsigned char c) { return c == '*' || c == '(' || c == ')' || c == '\\' || c == '\0'; });
}

// Stops at the first NUL; null counts as empty.
std::string ldapEscapeFilterValue(const char* value) {
    return ldapEscapeFilterValue(value, value ? std::strlen(value) : 0);
}

std::string ldapEqualityFilter(const char* attr, const char* value) {
    return std::string("(") + (attr ? attr : "") + "=" + ldapEscapeFilterValue(value) + ")";
}
