// Small text helpers shared by the topology operations.
#ifndef SETUP_TOPOLOGY_TOPOLOGYTEXT_H
#define SETUP_TOPOLOGY_TOPOLOGYTEXT_H

#include <string>

class Ldap;
class LdapEntry;

namespace topology_text {

// `pattern` with its first "%s" replaced by `dn`. The patterns are exported
// and may be pointed elsewhere, so they are never used as a printf format.
std::string fill(const char* pattern, const char* dn);

// First value of `name` as a string; empty when absent.
std::string firstValue(const LdapEntry& entry, const char* name);

// Whether `name` has a value at all.
bool hasValue(const LdapEntry& entry, const char* name);

// Whether the entry's attribute set holds no attribute.
bool attributesEmpty(const LdapEntry& entry);

// The same DN, whatever the blanks around separators and the case.
bool sameDN(const char* a, const char* b);

// The connection an entry works on (the entry does not own it).
Ldap* connectionOf(const LdapEntry& entry);

// Copies all values of `name` of `from` into `to` (at most 500, the limit of
// LdapEntry::addAttributes).
void copyValues(const LdapEntry& from, LdapEntry& to, const char* name);

}  // namespace topology_text

#endif
