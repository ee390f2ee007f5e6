// Holding a server mutex for a scope: every lock of the plug-in is taken this
// way, so no return path can leave one held.
#ifndef PLUGINS_BRANCHTALLY_MUTEXGUARD_H
#define PLUGINS_BRANCHTALLY_MUTEXGUARD_H

#include "plugins/branchtally/slapi/ServerInterface.h"

namespace branchtally {

// Locks a server mutex for the lifetime of the guard.
class MutexGuard {
public:
    explicit MutexGuard(Slapi_Mutex* mutex) : mutex_(mutex) { slapi_lock_mutex(mutex_); }
    ~MutexGuard() { slapi_unlock_mutex(mutex_); }
    MutexGuard(const MutexGuard&) = delete;
    MutexGuard& operator=(const MutexGuard&) = delete;

private:
    Slapi_Mutex* mutex_;
};

}  // namespace branchtally

#endif
