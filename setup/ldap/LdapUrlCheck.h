// The checks an LDAP URL passes before a connection is tried.
#ifndef SETUP_LDAP_LDAPURLCHECK_H
#define SETUP_LDAP_LDAPURLCHECK_H

#include <ldap.h>
#include <string>
#include <vector>

#include "setup/ldap/PrLdapInit.h"

// 0 when `url` is an ldap://, ldaps:// or ldapi:// URL that parses and, but
// for ldapi://, names a port from 1 to 65535 in its text; *desc then holds
// the parsed URL (released with ldap_free_urldesc). 145 otherwise, with *desc
// null.
[[nodiscard]] int ldapCheckUrl(const char* url, LDAPURLDesc** desc);

// The same for a URL that may name fail-over servers after the first one,
// each after a blank, as the user-directory records combine them:
// "ldap://h1:389 h2:389/o=x". *desc then holds the first URL with the DN
// ("ldap://h1:389/o=x") and *failover the further servers, each of which
// must name its port too; ldapi:// takes no list. Without a blank it is
// ldapCheckUrl with *failover empty.
[[nodiscard]] int ldapCheckUrlList(const char* url, LDAPURLDesc** desc, std::vector<LdapServerAddress>* failover);

// The port that the text of an ldap:// or ldaps:// URL names; 0 when it
// names none or one that is not plain decimal digits from 1 to 65535. The
// text is read as libldap reads it: host and port end at the first "/" (at
// the first "?" without one), and "#" is no delimiter, since an LDAP URL has
// no fragment: "ldap://h:389#f" names no port. The one place that decides
// whether a URL names a port.
int ldapUrlNamedPort(const char* url);

// False when the text of a URL names a port that is not plain decimal digits
// from 1 to 65535 (":0", ":65536", ":4294967685", ":+389"): libldap's parser
// would read some of those as another port. True when it names none.
bool ldapUrlPortInRange(const char* url);

// `text` percent-encoded for one part of a URL: unreserved characters
// (RFC 3986) and those in `keep` stay, every other byte becomes %XX, so
// the text cannot end or reshape the part it goes into.
std::string ldapUrlEscape(const std::string& text, const char* keep = "");

#endif
