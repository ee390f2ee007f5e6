#ifndef REMOVER_QUERYTEXT_H
#define REMOVER_QUERYTEXT_H

#include <string>

// Escapes what form decoding would change ("%", "+", "&", "=", blanks and
// control characters), so a value survives a trip through QUERY_STRING.
std::string formEscape(const char* value);

// Whether an LDAP URL's text names a port from 1 to 65535 (ldapUrlNamedPort);
// the URL parser fills in 389 where none is written.
bool urlNamesPort(const char* url);

#endif
