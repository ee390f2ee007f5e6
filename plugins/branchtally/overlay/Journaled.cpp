/*
 * Ties a journal file to the life of a back-mdb database. The directory and the sync mode are read
 * from the backend's private data, and the journal's path is built from that directory and the
 * counter attribute. openJournal() needs the Binding that startCounting() made: a server start
 * runs the repair through it and then gives it the journal, while a tool run only marks the file.
 * closeJournal() closes the file with a fresh stamp of the database.
 */
#include "plugins/branchtally/overlay/Journaled.h"

#include "plugins/branchtally/core/CounterRepair.h"
#include "plugins/branchtally/core/DatabaseFiles.h"
#include "plugins/branchtally/core/JournalStart.h"

#include <cerrno>
#include <cstring>

namespace branchtally::overlay {

namespace {

// The leading members of back-mdb's struct mdb_info (back-mdb.h).
struct MdbInfoHead {
    // The order and types must match the start of slapd's own structure, because be_private is
    // read through this one.
    void* env;
    char* home;
    unsigned flags;
};
constexpr unsigned kMdbNoSync = 0x10000;  // MDB_NOSYNC: the database's dbnosync

bool databaseOf(BackendDB* be, slap_overinst* on, std::string* dir, core::JournalSync* sync, std::string* why) {
    // oi_orig is the backend beneath the overlays. Its type is checked before be_private is cast,
    // since another backend keeps a different structure there.
    BackendInfo* bi = on->on_info->oi_orig;
    if (!bi || !bi->bi_type || std::strcmp(bi->bi_type, "mdb") != 0) {
        *why = "branchtally: the database is not a back-mdb database (keeps its counters exact only there)";
        return false;
    }
    auto* mi = static_cast<MdbInfoHead*>(be->be_private);
    if (!mi || !mi->home || mi->home[0] != '/') {
        *why = "branchtally: the database's directory is not an absolute path";
        return false;
    }
    *dir = mi->home;
    // "/var/lib/ldap/" becomes "/var/lib/ldap", while a lone "/" stays.
    while (dir->size() > 1 && dir->back() == '/')
        dir->pop_back();
    *sync = (mi->flags & kMdbNoSync) ? core::JournalSync::PageCache : core::JournalSync::Durable;
    return true;
}

}  // namespace

bool databaseDirectory(BackendDB* be, slap_overinst* on, std::string* dir, std::string* why) {
    core::JournalSync sync;
    return databaseOf(be, on, dir, &sync, why);
}

bool openJournal(BackendDB* be, slap_overinst* on, OverlayInstance& in, std::string* why) {
    // With no Binding nothing is counted, so there is nothing to journal and the open succeeds.
    std::shared_ptr<Binding> binding = in.current();
    if (!binding)
        return true;
    core::JournalSync sync;
    if (!databaseOf(be, on, &in.databaseDirectory, &sync, why))
        return false;
    // One journal for each counter attribute: instances on one database count apart.
    in.journalPath = in.databaseDirectory + "/branchtally-" + binding->core.settings().counterAttribute + ".journal";

    if (slapMode & SLAP_TOOL_MODE) {
        if (slapMode & SLAP_TOOL_READONLY)
            return true;
        core::JournalError e = core::Journal::markChangedOffline(in.journalPath, program_invocation_short_name, sync);
        if (e) {
            *why = "branchtally: " + e.message();
            return false;
        }
        return true;
    }

    // No client operation exists while the database opens, so the repair borrows a made-up one. It
    // runs as the root DN, which access rules do not restrict.
    Connection conn = {};
    OperationBuffer opbuf;
    connection_fake_init2(&conn, &opbuf, ldap_pvt_thread_pool_context(), 0);
    Operation* op = &opbuf.ob_op;
    op->o_bd = be;
    op->o_dn = be->be_rootdn;
    op->o_ndn = be->be_rootndn;
    CurrentOperation current(op, on);
    core::CounterRepair repair(
        binding->host, binding->core.settings(), [&](std::vector<std::string>* counters, std::string* failed) {
            if (binding->host.listCounters(binding->core.settings(), counters) == core::HostResult::ok)
                return true;
            *failed = "could not find the counter entries";
            return false;
        });
    core::Journal::Options options;
    options.sync = sync;
    std::unique_ptr<core::Journal> journal;
    core::StartReport report;
    core::JournalError e = core::startWithJournal(in.journalPath, options, core::lmdbStamp(in.databaseDirectory),
                                                  repair, &journal, &report);
    if (e) {
        *why = "branchtally: " + e.message();
        return false;
    }
    // The instance keeps the journal as well, so that startCounting() can hand it to the new
    // Binding after a change of settings.
    in.journal = std::shared_ptr<core::Journal>(std::move(journal));
    binding->useJournal(in.journal);
    return true;
}

void closeJournal(OverlayInstance& in) {
    if (!in.journal)
        return;
    // A failed close is only logged, and the shutdown goes on.
    if (core::JournalError e = in.journal->close(core::lmdbStamp(in.databaseDirectory)))
        Debug(LDAP_DEBUG_ANY, "branchtally: %s\n", e.message().c_str());
    in.journal.reset();
}

}  // namespace branchtally::overlay
