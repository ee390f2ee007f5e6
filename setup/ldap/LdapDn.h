// DNs that libldap has split into their RDNs (ldap_explode_dn).
#ifndef SETUP_LDAP_LDAPDN_H
#define SETUP_LDAP_LDAPDN_H

#include <string>

// The RDNs of `rdns` (a null-terminated array) from index `first` on, joined
// by `separator`: with `first` 1 the rest of the DN after its first RDN.
// Empty when `rdns` is null or holds no RDN at `first`.
std::string ldapJoinRdns(char* const* rdns, int first, const char* separator);

#endif
