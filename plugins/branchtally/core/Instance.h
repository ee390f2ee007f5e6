// One counting instance: its settings and all of its state (locks, the cache
// of which DNs are counter entries, the write combiner). Every
// `plugin` line or overlay instance is one Instance; nothing is shared between
// instances, so each counts on its own.
//
// The contract with an adapter, for every client write (add, delete, modify,
// rename) to a database the instance counts:
//   1. Before the backend runs: begin(op, kind, dn[, newDn]). It takes the
//      instance's locks (intention on every ancestor, exclusive on the target;
//      for a rename exclusive on the old and the new DN and intention on both
//      ancestor chains, all in one global order) and reads the state before.
//      Anything but Status::ok leaves nothing held: refuse the operation.
//   2. After the backend: finish(op, succeeded[, after]). It counts
//      member(after) - member(before) on the counter entries above the target
//      (for a move: the moved branch's counted entries leave the old
//      ancestors and join the new ones), writes the counter deltas and only
//      then releases the locks. Pass `after` when the operation itself proves
//      the target's state (an add's entry); otherwise it is read.
//   3. Whatever happened, the Operation is destroyed when the host's operation
//      ends; its destructor releases what finish() did not (an operation that
//      another plug-in refused, an abandon, a client gone).
// A host that writes an operation's counters inside the operation's own
// write transaction says so before begin() (writesInOwnTransaction): finish()
// then hands its deltas to the combiner's carry() (they ride in this
// transaction, with the open round's, or in a later writer's), and keeps the
// locks until settle() tells whether the transaction committed.
// Internal operations (the counter writes, other overlays' writes) must not
// call begin(): they would wait for the locks their own operation holds.
#ifndef PLUGINS_BRANCHTALLY_CORE_INSTANCE_H
#define PLUGINS_BRANCHTALLY_CORE_INSTANCE_H

#include "plugins/branchtally/core/Combiner.h"
#include "plugins/branchtally/core/Host.h"
#include "plugins/branchtally/core/Journal.h"
#include "plugins/branchtally/core/LockTable.h"
#include "plugins/branchtally/core/StateCache.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace branchtally::core {

enum class Kind { add, remove, modify, rename };

enum class Status {
    ok,
    stopping,       // the instance is stopping: refuse the operation
    lockTimeout,    // the locks were not had within Options::lockWait: refuse it
    readFailed,     // the state before could not be read: refuse it / nothing counted
    writeFailed,    // some counter write failed (logged); the others were written
    journalFailed,  // the in-flight journal could not be written: refuse the operation
};

// The text of a status for log lines.
const char* statusText(Status s);

struct Options {
    // Longest wait for the locks before an operation is refused: a slow peer
    // must not hang the server.
    std::chrono::milliseconds lockWait{60000};
    // Entries the counter-entry cache keeps before it starts afresh.
    std::size_t cacheLimit = 8192;
};

class Instance;

// One client write in flight. Owned by the adapter (an operation extension,
// a callback's data); not copyable.
class Operation {
public:
    Operation() = default;
    Operation(const Operation&) = delete;
    Operation& operator=(const Operation&) = delete;
    ~Operation();
    bool active() const { return owner_ != nullptr; }
    // The target's state as begin() read it.
    const EntryState& stateBefore() const { return before_; }
    // Before begin(): the host writes this operation's counters in the
    // operation's own transaction, and calls settle() once it has ended.
    void writesInOwnTransaction(bool on) { ownTransaction_ = on; }
    // Before begin(): the operation already runs inside a transaction that
    // holds the database's writer and ends after it (a client's LDAP
    // transaction): its counters are written into it, alone, never with
    // other operations' deltas nor waiting for them.
    void writesAlone(bool on) { alone_ = on; }

private:
    friend class Instance;
    Instance* owner_ = nullptr;
    Kind kind_ = Kind::add;
    std::string dn_;
    std::string newDn_;
    bool moves_ = false;  // a rename to another parent
    EntryState before_;
    std::int64_t branchBefore_ = 0;  // counted entries of the moved branch, target included
    LockTable::Held locks_;
    std::uint64_t ticket_ = 0;  // the combiner's, while expected_
    bool expected_ = false;
    bool ownTransaction_ = false;
    bool alone_ = false;
    std::vector<Combiner::Change> carried_;  // handed to carry(), until settle()
    Combiner::Carried carriedBy_;
    std::vector<std::string> journaled_;  // what this operation entered in the journal
};

class Instance {
public:
    Instance(Settings settings, Host& host, Options options = {});
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;
    ~Instance();

    const Settings& settings() const { return settings_; }

    // Step 1 of the contract. newDn only for Kind::rename (normalised).
    [[nodiscard]] Status begin(Operation& op, Kind kind, const std::string& dn, const std::string& newDn = {});
    // Step 2. succeeded false: nothing counted, the locks released.
    [[nodiscard]] Status finish(Operation& op, bool succeeded, const EntryState* after = nullptr);
    // After finish() of an operation in its own transaction: whether that
    // transaction committed. Returns once the operation's counter deltas are
    // written (writeFailed if some were not); then the locks go. If it did
    // not commit, nothing is counted, what the operation taught the cache is
    // forgotten and its journal marks stay.
    [[nodiscard]] Status settle(Operation& op, bool committed);
    // Releases without counting; safe to repeat.
    void release(Operation& op);
    // The in-flight journal that begin() enters and release() leaves (after
    // the repair at start; null: none). Set before the first operation.
    void useJournal(Journal* journal) { journal_ = journal; }
    // A stopping server: waits end, later begin() calls answer stopping.
    void stop();

private:
    [[nodiscard]] bool counterAt(const std::string& dn, bool* isCounter);
    // The counter entries among ancestors, each given delta.
    [[nodiscard]] Status collect(const std::vector<std::string>& ancestors, std::int64_t delta,
                                 std::vector<Combiner::Change>* changes);
    // One operation's changes, through the combiner unless it writes in its
    // own transaction; failures logged.
    [[nodiscard]] Status write(Operation& op, std::vector<Combiner::Change>* changes);
    void writeSums(const CloseRound& close, std::vector<HostResult>* results);
    // writeFailed, each failed change logged, if any change was not written.
    [[nodiscard]] Status outcome(const std::vector<Combiner::Change>& changes);
    // The end of finish(): the locks go, unless settle() lets them go.
    void finished(Operation& op);
    [[nodiscard]] Status countMove(Operation& op, const EntryState& after);
    void logRoutine(const std::string& line);
    void logFailure(const std::string& line);

    Settings settings_;
    Host& host_;
    Options options_;
    LockTable locks_;
    StateCache cache_;
    Combiner combiner_;
    std::atomic<bool> stopping_{false};
    std::atomic<Journal*> journal_{nullptr};
};

}  // namespace branchtally::core

#endif
