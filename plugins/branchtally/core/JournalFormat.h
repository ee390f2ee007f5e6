// The bytes of the in-flight journal, and what a start makes of them.
//
// A journal is text: one header line, then one record a line. Each record is
// a tag, a checksum of the tag and payload, and the payload:
//   branchtally-journal 1
//   M 9c1d2a7f ou=a,o=x       counter ou=a,o=x may have changes in flight
//   C 0b33e101 <stamp>        clean stop; the stamp names the database's state
//   X 5a0c93de slapadd        a tool wrote to the database while no server ran
// A payload escapes "\" as "\\" and a line break as "\n", so any DN fits on
// one line. Nothing here touches a file: Journal.cpp does the I/O.
#ifndef PLUGINS_BRANCHTALLY_CORE_JOURNALFORMAT_H
#define PLUGINS_BRANCHTALLY_CORE_JOURNALFORMAT_H

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace branchtally::core {

// What the start has to repair before it serves a client.
struct JournalResolution {
    enum class Kind {
        Clean,       // nothing was in flight: count nothing
        Counters,    // recount exactly these counters
        Everything,  // the journal says nothing usable: recount every counter
    };
    Kind kind = Kind::Everything;
    std::vector<std::string> counters;  // Counters: sorted, no duplicates
    std::string stamp;                  // the stamp of the last clean stop, if any
    std::string why;                    // Everything: why, for the log
};

// Larger journals are not read: a healthy one holds only what was in flight.
constexpr std::size_t kJournalReadLimit = 64u << 20;

extern const char kJournalHeader[];  // "branchtally-journal 1\n"

// One record line (with its line break) of tag 'M', 'C' or 'X'.
std::string journalRecord(char tag, std::string_view payload);

// Reads a whole journal. currentStamp, when not empty, is compared with the
// stamp of a clean stop: a database changed since then needs every counter.
JournalResolution parseJournal(std::string_view bytes, std::string_view currentStamp = {});

}  // namespace branchtally::core

#endif
