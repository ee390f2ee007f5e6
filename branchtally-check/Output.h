// What the tool prints on standard output: drift lines, LDIF repair records
// and the summary.
#ifndef BRANCHTALLY_CHECK_OUTPUT_H
#define BRANCHTALLY_CHECK_OUTPUT_H

#include "branchtally-check/Tally.h"

#include <cstdint>
#include <string>
#include <vector>

namespace btcheck {

// The text with control characters written as \xNN, so that it stays on
// one line.
std::string printable(const std::string& text);

// The stored values for a reader: "(none)", a plain number, or quoted text.
std::string describeStored(const std::vector<std::string>& stored);

// "DN: stored S, true T", the DN made printable.
std::string driftLine(const Counter& counter, int64_t value);

// One LDIF modify record (RFC 2849) that makes the stored value `value`, in
// the compare-and-set form that --fix sends: it fails rather than overwrite a
// value that changed since it was read. Ends with a blank line.
std::string ldifRecord(const Counter& counter, const std::string& attribute, int64_t value);

struct Summary {
    uint64_t counters = 0;
    uint64_t entries = 0;
    uint64_t drifted = 0;
    bool fixed = false;       // --fix ran
    uint64_t repaired = 0;    // counters written
    uint64_t unrepaired = 0;  // still drifting when --fix gave up
    uint64_t refused = 0;     // writes the server refused
};
std::string summaryLine(const Summary& s);

}  // namespace btcheck

#endif
