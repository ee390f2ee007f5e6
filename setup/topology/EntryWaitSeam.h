// Test seam for the waits of EntryWait.h. Not part of the library's interface:
// only tests include it, to watch the waits without spending their sleeps.
#ifndef SETUP_TOPOLOGY_ENTRYWAITSEAM_H
#define SETUP_TOPOLOGY_ENTRYWAITSEAM_H

namespace entry_wait_seam {

// Called between two checks with the number of seconds to pause.
typedef void (*Sleeper)(unsigned seconds);

// Installs `sleeper` (null: the real sleep) and returns the one it replaces.
Sleeper setSleeper(Sleeper sleeper);

}  // namespace entry_wait_seam

#endif
