// What a pre-operation handler keeps for the post-operation handler, and the
// table that holds it while the operation is in flight.
#ifndef PLUGINS_BRANCHTALLY_CAPTURETABLE_H
#define PLUGINS_BRANCHTALLY_CAPTURETABLE_H

#include "plugins/branchtally/ServerInterface.h"

namespace branchtally {

struct Capture {
    Slapi_PBlock* search;  // base search that holds `entry`
    Slapi_Entry* entry;    // the target before the operation, or null
    char* dn;              // the target DN before the operation (modrdn)
    int counted;           // counted entries of the moved subtree (modrdn)
};
// Captures are kept by the operation's parameter block, which serves both
// phases of the operation; servers accept no item of ours in the block.
// Hands the capture to the table (false: it could not be kept).
[[nodiscard]] bool keepCapture(Slapi_PBlock* pb, Capture* c);
// The capture of this operation, or null; it stays the table's.
Capture* findCapture(Slapi_PBlock* pb);
// Takes the capture out of the table and releases it; safe to repeat.
void releaseCapture(Slapi_PBlock* pb);
void freeCapture(Capture* c);

}  // namespace branchtally

#endif
