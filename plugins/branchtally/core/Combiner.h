// Coalescing the deltas that concurrent operations make to the counters: the
// first to arrive writes the sums of every delta waiting at that moment, for
// every counter at once, while the others wait; whoever arrives during that
// write joins the next round. add() returns only once a round that holds its
// deltas is done, with each counter's outcome.
//
// One round at a time per instance: the database takes one writer at a time
// anyway, and a host can then write a round's counters in one transaction.
#ifndef PLUGINS_BRANCHTALLY_CORE_COMBINER_H
#define PLUGINS_BRANCHTALLY_CORE_COMBINER_H

#include "plugins/branchtally/core/Host.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace branchtally::core {

class Combiner {
public:
    // One delta of one operation to one counter; result is set by add().
    struct Change {
        std::string counterDn;
        std::int64_t delta = 0;
        HostResult result = HostResult::ok;
    };
    // Writes a round: sums (none 0, one per counter) in, one result each out.
    using Write = std::function<void(const std::vector<CounterDelta>& sums, std::vector<HostResult>* results)>;

    // An operation's changes, at most one per counter.
    void add(std::vector<Change>* changes, const Write& write);
    // Operations inside add() (tests, and the bound on memory).
    std::size_t size() const;
    // Rounds written, for the coalescing figures.
    std::uint64_t writes() const;

private:
    struct Round {
        std::vector<CounterDelta> sums;
        std::vector<HostResult> results;
        bool done = false;
        std::condition_variable cv;  // its members wait here, for its end or their turn to write it
    };
    [[nodiscard]] std::int64_t* sumFor(Round& r, const std::string& dn);
    void write(std::unique_lock<std::mutex>& lock, const Write& write);

    mutable std::mutex mutex_;
    std::shared_ptr<Round> open_;  // deltas not yet taken by a writer
    bool writing_ = false;
    std::size_t users_ = 0;
    std::uint64_t writes_ = 0;
};

}  // namespace branchtally::core

#endif
