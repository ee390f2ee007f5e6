// Reading an administration domain's global user-directory record
// (cn=UserDirectory, ou=Global Preferences below the domain), and the pieces
// that the other record readers share.
#ifndef SETUP_TOPOLOGY_USERDIRECTORYLOOKUP_H
#define SETUP_TOPOLOGY_USERDIRECTORYLOOKUP_H

#include "setup/ldap/DomainWalk.h"

class Ldap;
class LdapEntry;

// The domain's record: its URL in combined form (the fail-over servers put
// between host and base), bind DN and password, each released with free()
// or left null. `adminDomain` is a domain name or the domain entry's DN;
// `bindDN` and `bindPwd` may be null. 144 for a null `ldap`, `adminDomain` or
// `url` (outputs untouched); the read's code (153 when there is no record).
[[nodiscard]] int setupGetGlobalUserDirectory(Ldap* ldap, const char* adminDomain, char** url, char** bindDN,
                                              char** bindPwd);
// getGlobalUserDirectory, the same under the name the ldap layer calls, is
// declared in setup/ldap/DomainWalk.h and defined beside this.

// Reads `dn` into `entry`, following qvDirectoryInfoRef, three reads at most:
// 0 when the entry read last has a URL, or holds a reference after the third
// read; 153 when it has neither; the third failed read's code.
[[nodiscard]] int findDirectoryInfoEntry(LdapEntry* entry, const char* dn);

// Copies the record's values out of `entry` into the outputs that are given
// (`bindDN`, `bindPwd` may be null); outputs without a value are not touched.
void returnDirectoryInfoValues(const LdapEntry* entry, char** url, char** bindDN, char** bindPwd);

// DN of the domain's global record, released with free(); null for a null
// domain.
char* formGlobalUserDirectoryDN(const char* adminDomain);

#endif
