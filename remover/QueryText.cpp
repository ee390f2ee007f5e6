/*
 * Prepares values for a query string and tests LDAP URLs for a port; "a&b" becomes "a%26b", and
 * null gives an empty string.
 */
#include "remover/QueryText.h"

#include <cstring>

#include "setup/ldap/LdapUrlCheck.h"
#include "setup/text/HexEscape.h"

std::string formEscape(const char* value) {
    if (!value)
        return std::string();
    return hexEscape(value, std::strlen(value), '%', HexDigits::Upper, [](unsigned char c) {
        return c == '%' || c == '+' || c == '&' || c == '=' || c == ' ' || c < 0x20 || c == 0x7f;
    });
}

bool urlNamesPort(const char* url) { return ldapUrlNamedPort(url) != 0; }
