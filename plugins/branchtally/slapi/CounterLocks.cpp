// The two process-wide locks that serialise counter updates.
#include "plugins/branchtally/Branchtally.h"
#include "plugins/branchtally/slapi/CounterLocks.h"

namespace branchtally {
Slapi_Mutex* counterLock = nullptr;
Slapi_Mutex* counterDNLock = nullptr;
}  // namespace branchtally

// Runs once, on the loading thread, before any handler.
extern "C" int initCounterLock(void) {
    using branchtally::counterDNLock;
    using branchtally::counterLock;
    if (counterLock == nullptr) {
        counterLock = slapi_new_mutex();
        if (counterLock == nullptr)
            return 200;
    }
    if (counterDNLock == nullptr) {
        counterDNLock = slapi_new_mutex();
        if (counterDNLock == nullptr)
            return 200;
    }
    return 0;
}
