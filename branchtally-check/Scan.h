// One scan of the directory below the base: the counter entries with their
// stored values, then every entry's object classes, counted into a Tally.
#ifndef BRANCHTALLY_CHECK_SCAN_H
#define BRANCHTALLY_CHECK_SCAN_H

#include "branchtally-check/Settings.h"
#include "branchtally-check/Tally.h"

#include <ldap.h>

#include <string>

namespace btcheck {

class Progress;

struct ScanParams {
    std::string base;
    int pageSize = 1000;
    int timeoutSeconds = 30;
    int limitSeconds = 3600;  // the whole scan, both searches
    // Also read each entry's change stamp, so that a later scan can tell
    // whether a subtree held still.
    bool stamps = false;
};

[[nodiscard]] bool scanDirectory(LDAP* ld, const Settings& settings, const ScanParams& params, Progress* progress,
                                 Tally* tally, std::string* error);

}  // namespace btcheck

#endif
