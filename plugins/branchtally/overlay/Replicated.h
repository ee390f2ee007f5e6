// Every server keeps its own counts: it counts each change it applies, its
// own and replicated ones, and its counter writes are never replicated. A
// counter value that arrives by replication (a refresh's counter entries, a
// whole-entry update of a plain consumer, a client's repair on another
// server) would count those changes twice, so it is left out of the
// replicated write.
#ifndef PLUGINS_BRANCHTALLY_OVERLAY_REPLICATED_H
#define PLUGINS_BRANCHTALLY_OVERLAY_REPLICATED_H

#include "plugins/branchtally/overlay/SlapdHeaders.h"

#include <vector>

namespace branchtally::overlay {

// A replicated modify's list as it came, to be handed back to its owner.
struct StrippedMods {
    std::vector<Modifications*> original;
    bool stripped = false;
};

// Leaves the counter attribute out of a replicated add's entry or modify's list.
void stripReplicatedCount(Operation* op, AttributeDescription* counter, StrippedMods* kept);
// Puts a modify's list back as it came (replication frees it itself).
void restoreStripped(Operation* op, StrippedMods* kept);

}  // namespace branchtally::overlay

#endif
