#include "plugins/branchtally/core/JournalStart.h"

namespace branchtally::core {

JournalError startWithJournal(const std::string& path, Journal::Options options, std::string_view currentStamp,
                              RepairHost& host, std::unique_ptr<Journal>* journal, StartReport* report) {
    journal->reset();
    std::unique_ptr<Journal> opened;
    JournalResolution resolution;
    if (JournalError e = Journal::open(path, options, currentStamp, &opened, &resolution))
        return e;
    report->kind = resolution.kind;
    report->recounted = 0;
    std::string why;
    switch (resolution.kind) {
    case JournalResolution::Kind::Clean:
        break;
    case JournalResolution::Kind::Counters:
        for (const std::string& dn : resolution.counters) {
            if (!host.recountCounter(dn, &why))
                return JournalError("cannot recount " + dn + " named by the journal " + path + ": " + why);
            ++report->recounted;
        }
        host.log("recounted " + std::to_string(report->recounted) + " counters that had changes in flight (journal " +
                 path + ")");
        break;
    case JournalResolution::Kind::Everything:
        host.log("recounting every counter of the database: " + resolution.why);
        if (!host.recountEverything(&report->recounted, &why))
            return JournalError("cannot recount the counters of the database: " + why);
        host.log("recounted every counter of the database (" + std::to_string(report->recounted) + " counters)");
        break;
    }
    if (JournalError e = opened->beginRun())
        return e;
    *journal = std::move(opened);
    return JournalError();
}

}  // namespace branchtally::core
