// LDAP URLs of the configuration directory: decoding, forming, stripping and
// parsing. Returned texts are new; release them with setupFree.
#ifndef SETUP_CONFIGDIR_LDAPURL_H
#define SETUP_CONFIGDIR_LDAPURL_H

// Decodes every "%" followed by two characters in place. The two characters
// are not checked for being hex digits; a "%" in one of the last two places
// stays.
void unescape_ldap_basedn(char* text);

// "scheme://hostport/o=QuorvaneRoot" for any URL with "//"; the empty text
// for one without. Null for null.
char* setupFormConfigLdapURL(const char* url);
// "scheme://hostport/" likewise.
char* setupStripConfigLdapURL(const char* url);
// 1 for an LDAP URL, with `host` (null when the URL names none), `port` and
// `baseDN` (null when the URL carries none) filled in; else 0 with null, 0
// and null. A null `url` leaves them untouched. Any out-parameter may be
// null.
[[nodiscard]] int setupParseLdapUrl(const char* url, char** host, int* port, char** baseDN);

char* formConfigLdapURL(const char* url);
char* stripConfigLdapURL(const char* url);
[[nodiscard]] int ParseLdapUrl(const char* url, char** host, int* port, char** baseDN);

#endif
