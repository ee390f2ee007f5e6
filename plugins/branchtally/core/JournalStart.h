// The start of a database with the in-flight journal: repair what the last
// run left in flight, then let operations in. Both adapters call this from
// the point where the database is open and no client is served yet.
#ifndef PLUGINS_BRANCHTALLY_CORE_JOURNALSTART_H
#define PLUGINS_BRANCHTALLY_CORE_JOURNALSTART_H

#include "plugins/branchtally/core/Journal.h"

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace branchtally::core {

// The host's side of the repair.
class RepairHost {
public:
    virtual ~RepairHost() = default;
    // Sets the counter at dn to its recount; true also when dn is no longer
    // a counter entry (nothing to repair there).
    [[nodiscard]] virtual bool recountCounter(const std::string& dn, std::string* why) = 0;
    // Sets every counter of the database to its recount; *recounted says how
    // many, *failed names those that could not be, each with why.
    // False only when the counters could not be found.
    [[nodiscard]] virtual bool recountEverything(std::size_t* recounted, std::vector<std::pair<std::string, std::string>>* failed,
                                                 std::string* why) = 0;
    // A line for the server's log (always written: starts are rare).
    virtual void log(const std::string& line) = 0;
};

struct StartReport {
    JournalResolution::Kind kind = JournalResolution::Kind::Clean;
    std::size_t recounted = 0;
    std::size_t failed = 0;  // counters left wrong: logged, and marked for the next start
};

// Opens the journal at path, repairs what it names (every counter when it
// cannot be read, is missing, or the stamp of its clean stop differs from
// currentStamp), then starts the run. A counter that cannot be repaired is
// logged and stays marked, so the next start tries again; the server still
// starts. An error (the journal cannot be written, the counters cannot be
// found) leaves the journal's marks for the next start and *journal empty.
[[nodiscard]] JournalError startWithJournal(const std::string& path, Journal::Options options,
                                            std::string_view currentStamp, RepairHost& host,
                                            std::unique_ptr<Journal>* journal, StartReport* report);

}  // namespace branchtally::core

#endif
