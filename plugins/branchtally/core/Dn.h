// DN texts in the host's normalised form: RDNs separated by unescaped commas,
// the top-level name last. Nothing here compares case or values: equal texts
// name the same entry.
#ifndef PLUGINS_BRANCHTALLY_CORE_DN_H
#define PLUGINS_BRANCHTALLY_CORE_DN_H

#include <string>
#include <vector>

namespace branchtally::core {

// The RDNs of dn from the top-level name down ("ou=b,o=t" -> {"o=t", "ou=b"}).
std::vector<std::string> rdnsFromRoot(const std::string& dn);
// The parent, empty for a top-level name or the empty DN.
std::string parentOf(const std::string& dn);
// Every proper ancestor, the parent first.
std::vector<std::string> ancestorsOf(const std::string& dn);
// True when dn is base or lies below it.
bool isWithin(const std::string& dn, const std::string& base);
// The one order every lock set is taken in: by RDN path from the root, so an
// ancestor comes before everything below it. <0, 0, >0.
int treeOrder(const std::string& a, const std::string& b);

}  // namespace branchtally::core

#endif
