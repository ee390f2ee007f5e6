// DNs compared as DNs: parsed, attribute types and values without regard to
// case, the values of a multi-valued RDN in any order, blanks and escapes
// as the DN grammar reads them.
#ifndef SETUP_LDAP_DNSCOPE_H
#define SETUP_LDAP_DNSCOPE_H

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

// The RDNs of a DN, the leaf first; each one its "type=value" parts,
// lower-cased and sorted.
using DnKey = std::vector<std::vector<std::string>>;

// The key of the `length` bytes at `dn`; none when they hold a zero byte or
// do not parse as a DN. The empty DN is the key with no RDN.
std::optional<DnKey> dnKey(const char* dn, size_t length);
std::optional<DnKey> dnKey(const std::string& dn);

// Whether `entry` lies within `scope` (0 base, 1 one level, 2 subtree, 3
// children) of `base`.
bool dnInScope(const DnKey& entry, const DnKey& base, int scope);

// Whether `dn` lies strictly below `ancestor`.
bool dnStrictlyBelow(const DnKey& dn, const DnKey& ancestor);

#endif
