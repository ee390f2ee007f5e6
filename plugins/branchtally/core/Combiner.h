// Coalescing the deltas that concurrent operations make to the counters: an
// operation's deltas join the open round; the round's first member leads it:
// it waits (briefly) for the operations that began before it and may still
// bring deltas, then for a place among the rounds in flight, then hands the
// round to the host, which closes it once it holds the database's writer and
// writes the sums of every counter at once while the members wait. add()
// returns only once a round that holds its deltas is done, with each
// counter's outcome.
//
// At most two rounds in flight per instance: the database takes one writer
// at a time anyway, so one round waits for the database while the other is
// written, and the next gathers meanwhile; a host can write a round's
// counters in one transaction. Rounds write sums (Modify-Increment), so two
// in flight never lose a delta, whichever the database takes first.
#ifndef PLUGINS_BRANCHTALLY_CORE_COMBINER_H
#define PLUGINS_BRANCHTALLY_CORE_COMBINER_H

#include "plugins/branchtally/core/Host.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace branchtally::core {

class Combiner {
    struct Round;

public:
    // One delta of one operation to one counter; result is set by add().
    struct Change {
        std::string counterDn;
        std::int64_t delta = 0;
        HostResult result = HostResult::ok;
    };
    // Writes a round: calls close() when ready to write, then writes its sums,
    // one result each out.
    using Write = std::function<void(const CloseRound& close, std::vector<HostResult>* results)>;

    // An operation that may bring changes later takes a ticket; it gives it
    // back with add() or withdraw(), exactly once.
    [[nodiscard]] std::uint64_t expect();
    void withdraw(std::uint64_t ticket);
    // An operation's changes (at most one per counter), handing back its ticket.
    void add(std::vector<Change>* changes, const Write& write, std::uint64_t ticket);
    // An operation's changes handed over by carry(), until settle().
    class Carried {
    public:
        bool pending() const { return round_ != nullptr; }

    private:
        friend class Combiner;
        std::shared_ptr<Round> round_;
        bool carrier_ = false;  // written in the caller's own transaction
    };
    // For an operation that holds the database's writer (it writes in its
    // own transaction), instead of add(): its changes join the open round.
    // When that round is full, or no other operation is on its way, the
    // round is written now through `here`, inside the caller's transaction;
    // otherwise the changes wait in it for a later writer's transaction (or,
    // if none comes soon, for a write of their own). Either way the caller
    // commits, then calls settle().
    void carry(std::vector<Change>* changes, const Write& here, std::uint64_t ticket, Carried* carried);
    // After the caller's transaction ended: the round is done once written
    // and committed; results set. If the transaction did not commit, the
    // caller's changes are taken back out (and the others' written anyway).
    void settle(Carried* carried, bool committed, std::vector<Change>* changes, const Write& write);
    // Operations inside add() or between carry() and settle() (tests, and
    // the bound on memory).
    std::size_t size() const;
    // Rounds written, for the coalescing figures.
    std::uint64_t writes() const;

private:
    struct Round {
        std::vector<CounterDelta> sums;
        std::vector<HostResult> results;
        bool led = false;               // a member leads it
        bool closed = false;            // no more members
        int members = 0;
        std::atomic<bool> done{false};  // also read without the lock, while spinning
        std::condition_variable cv;     // its members wait here for its end
    };
    [[nodiscard]] std::int64_t* sumFor(Round& r, const std::string& dn);
    void lead(std::unique_lock<std::mutex>& lock, const std::shared_ptr<Round>& round, const Write& write);
    void withdrawLocked(std::uint64_t ticket);
    // False if it was closed already (sums untouched).
    bool closeLocked(const std::shared_ptr<Round>& round, std::vector<CounterDelta>* sums);
    // Each of the round's counters gets the result of its sum (results: one
    // per non-zero sum, in order).
    void recordLocked(Round& round, std::vector<HostResult> results);
    void endLocked(Round& round);
    void waitDone(std::unique_lock<std::mutex>& lock, Round& round);
    void resultsFor(const Round& round, std::vector<Change>* changes) const;

    mutable std::mutex mutex_;
    std::shared_ptr<Round> open_;            // deltas not yet taken by a writer
    std::atomic<int> writing_{0};            // rounds being written; changed under the lock
    std::condition_variable writerFree_;     // the next leader waits here for a place
    std::chrono::nanoseconds lastWrite_{0};  // how long the last round took to write
    std::size_t users_ = 0;
    std::uint64_t writes_ = 0;
    // Tickets handed out and not yet given back, by the generation they were
    // taken in; each leader starts a new generation.
    std::map<std::uint64_t, int> expected_;
    std::uint64_t generation_ = 0;
    std::condition_variable gathered_;  // the leader waits here for earlier operations
    bool gathering_ = false;
};

}  // namespace branchtally::core

#endif
