// --fix: writing true values with compare-and-set, only once a counter's
// subtree has held still, and checking the result with another scan.
#ifndef BRANCHTALLY_CHECK_REPAIR_H
#define BRANCHTALLY_CHECK_REPAIR_H

#include "branchtally-check/Output.h"
#include "branchtally-check/Scan.h"

#include <ldap.h>

#include <cstdio>
#include <string>

namespace btcheck {

// Refused: the server will not take this write (rights, schema); the other
// counters can still be repaired. Lost: the connection failed.
enum class WriteOutcome { Written, Changed, Refused, Lost };

// One compare-and-set write of `value` over what `counter` holds as read:
// delete the values read and add the new one; add it when there was none.
// A value that is not plain decimal cannot be named in a delete, so it is
// replaced under an assertion that the entry's change stamp is still the
// one read. Changed: the server refused because the entry changed since.
[[nodiscard]] WriteOutcome writeCounter(LDAP* ld, const Counter& counter, const std::string& attribute, int64_t value,
                                        int timeoutSeconds, std::string* error);

struct RepairParams {
    ScanParams scan;
    double settleSeconds = 1;
    int rounds = 30;
    bool progress = false;
    bool terminal = false;
};

// Repairs starting from `first` (a scan made with stamps). Writes a line to
// `out` for each counter written and each one given up on, one error line to
// stderr for each refused write, and fills the summary's repair figures.
// False when a scan or the connection failed.
[[nodiscard]] bool repairCounters(LDAP* ld, const Settings& settings, const RepairParams& params, Tally first,
                                  std::FILE* out, Summary* summary, std::string* error);

}  // namespace btcheck

#endif
