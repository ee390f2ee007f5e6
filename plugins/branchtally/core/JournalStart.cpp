/*
 * Repairs the counters a previous run left in doubt, then hands the caller a journal that accepts
 * operations. What the journal says selects no recount, a recount of the named counters or a
 * recount of all; the host does the counting and logging. The order is open, repair, beginRun(),
 * then enter() for the counters that failed. An error on the way drops the opened journal without
 * close(), so it does not count as a clean stop.
 */
#include "plugins/branchtally/core/JournalStart.h"

namespace branchtally::core {

JournalError startWithJournal(const std::string& path, Journal::Options options, std::string_view currentStamp,
                              RepairHost& host, std::unique_ptr<Journal>* journal, StartReport* report) {
    // Emptied first, so that each error return below leaves the caller without a journal.
    journal->reset();
    std::unique_ptr<Journal> opened;
    JournalResolution resolution;
    if (JournalError e = Journal::open(path, options, currentStamp, &opened, &resolution))
        return e;
    report->kind = resolution.kind;
    report->recounted = 0;
    std::vector<std::pair<std::string, std::string>> failed;  // counter, why
    std::string why;
    switch (resolution.kind) {
    case JournalResolution::Kind::Clean:
        break;
    case JournalResolution::Kind::Counters:
        for (const std::string& dn : resolution.counters) {
            if (host.recountCounter(dn, &why))
                ++report->recounted;
            else
                failed.emplace_back(dn, why);
        }
        host.log("recounted " + std::to_string(report->recounted) + " counters that had changes in flight (journal " +
                 path + ")");
        break;
    case JournalResolution::Kind::Everything:
        host.log("recounting every counter of the database: " + resolution.why);
        if (!host.recountEverything(&report->recounted, &failed, &why))
            return JournalError("cannot recount the counters of the database: " + why);
        host.log("recounted every counter of the database (" + std::to_string(report->recounted) + " counters)");
        break;
    }
    // Must follow the repair, because it settles the old marks, and must precede enter().
    if (JournalError e = opened->beginRun())
        return e;
    // What could not be repaired stays in flight for good: the next start tries again.
    std::vector<std::string> again;
    for (const auto& [dn, problem] : failed) {
        host.log("could not recount " + dn + " (" + problem + "); it stays marked for the next start");
        again.push_back(dn);
    }
    report->failed = failed.size();
    if (!again.empty()) {
        // No leave() matches this enter(), so the counters' in-flight counts stay above zero for
        // the whole run.
        if (JournalError e = opened->enter(again))
            return e;
    }
    *journal = std::move(opened);
    return JournalError();
}

}  // namespace branchtally::core
