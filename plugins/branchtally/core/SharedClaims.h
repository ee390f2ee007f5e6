// Claims that the two adapters share when both are loaded in one slapd: a
// plug-in line and an overlay instance keeping one counter attribute for one
// database would count every change twice, and neither sees the other's own
// registry. The overlay module (which slapd loads with its symbols global)
// exports the process's table; a plug-in finds it by name, and without the
// overlay module each library keeps the table to itself. Databases are named
// by their directory, which both adapters know.
#ifndef PLUGINS_BRANCHTALLY_CORE_SHAREDCLAIMS_H
#define PLUGINS_BRANCHTALLY_CORE_SHAREDCLAIMS_H

#include "plugins/branchtally/core/Registry.h"

#include <cstddef>
#include <string>

namespace branchtally::core {

// place.key: the database's directory (made canonical here), or any text for
// a global place. False when another instance keeps attribute for the same
// entries; *holder then names it.
// Whether a library of the process exports the table (the overlay module is
// loaded): a plug-in claims there only then.
[[nodiscard]] bool sharedClaimsExported();
[[nodiscard]] bool claimAcrossAdapters(const Place& place, const std::string& attribute, Place* holder);
void releaseAcrossAdapters(const Place& place, const std::string& attribute);

}  // namespace branchtally::core

// The table's C interface, by the names a plug-in looks up (version 1).
extern "C" {
__attribute__((visibility("default"))) int qv_branchtally_shared_claim_v1(int global, const char* key, const char* name,
                                                                          const char* attribute, char* holder,
                                                                          std::size_t holderSize);
__attribute__((visibility("default"))) void qv_branchtally_shared_release_v1(int global, const char* key,
                                                                             const char* attribute);
}

#endif
