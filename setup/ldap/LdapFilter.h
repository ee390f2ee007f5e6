// Building search filters from outside values.
#ifndef SETUP_LDAP_LDAPFILTER_H
#define SETUP_LDAP_LDAPFILTER_H

#include <string>

// `value` (of `length` bytes, so a NUL byte may be part of it) written as an
// RFC 4515 assertion value: "*", "(", ")", "\" and NUL become "\" and two hex
// digits, so the value matches itself only.
std::string ldapEscapeFilterValue(const char* value, size_t length);
std::string ldapEscapeFilterValue(const char* value);

// "(" attr "=" escaped value ")".
std::string ldapEqualityFilter(const char* attr, const char* value);

#endif
