// The two process-wide locks that serialise counter updates. A thread that
// holds counterDNLock may take counterLock; never the other way round.
#ifndef PLUGINS_BRANCHTALLY_COUNTERLOCKS_H
#define PLUGINS_BRANCHTALLY_COUNTERLOCKS_H

#include "plugins/branchtally/slapi/ServerInterface.h"

namespace branchtally {

// Made by initCounterLock, never destroyed.
extern Slapi_Mutex* counterLock;    // around reading and writing one counter
extern Slapi_Mutex* counterDNLock;  // around finding a counter entry and its update

}  // namespace branchtally

#endif
