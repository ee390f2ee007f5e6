// Whether the process that an instance's pid file names is the instance's,
// told only from what /proc shows of it. A process that cannot be looked at
// (/proc hidden or mounted without it, another user's process) is never
// taken for "not the instance's": stopping it, or deciding not to, would be a
// guess.
#ifndef SETUP_UTIL_INSTANCEPROCESS_H
#define SETUP_UTIL_INSTANCEPROCESS_H

#include <string>

enum class ProcessMatch {
    Instance,     // runs from the instance directory or names it (or a path below it)
    NotInstance,  // looked at in whole, and it does neither; `why` says what it is
    CannotTell,   // some of it could not be read; `why` says what
};

// instanceDir is the instance directory as named, instanceFd an open
// descriptor of it. The caller holds the process (a pidfd) across the call
// and, when it has ended meanwhile, ignores the verdict.
[[nodiscard]] ProcessMatch inspectInstanceProcess(long pid, const std::string& instanceDir, int instanceFd,
                                                  std::string& why);

#endif
