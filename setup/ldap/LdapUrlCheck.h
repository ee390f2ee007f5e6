// The checks an LDAP URL passes before a connection is tried.
#ifndef SETUP_LDAP_LDAPURLCHECK_H
#define SETUP_LDAP_LDAPURLCHECK_H

#include <ldap.h>

// 0 when `url` is an ldap://, ldaps:// or ldapi:// URL that parses and, but
// for ldapi://, names a port from 1 to 65535 in its text; *desc then holds
// the parsed URL (released with ldap_free_urldesc). 145 otherwise, with *desc
// null.
int ldapCheckUrl(const char* url, LDAPURLDesc** desc);

// The port that the text of an ldap:// or ldaps:// URL names; 0 when it
// names none or one out of range.
int ldapUrlNamedPort(const char* url);

#endif
