// Walking the ancestors of a DN and adjusting the counter of each one that is
// a counter entry.
#ifndef PLUGINS_BRANCHTALLY_ANCESTORWALK_H
#define PLUGINS_BRANCHTALLY_ANCESTORWALK_H

namespace branchtally {

// Raises or lowers every counter entry above startDN. A failed update does not
// stop the walk, but the walk then fails (1).
[[nodiscard]] int findCountersAndUpdate(const char* startDN, const char* counterAttribute,
                                        const char* counterObjectClass, int increment);
// Moves `counted` from the counter entries above oldDN that are not above
// newSuperior to those above (and at) newSuperior that are not above oldDN.
[[nodiscard]] int moveCounters(const char* oldDN, const char* newSuperior, const char* counterAttribute,
                               const char* counterObjectClass, int counted);

}  // namespace branchtally

#endif
