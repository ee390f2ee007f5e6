// Coalescing the deltas that concurrent operations make to one counter: the
// first to arrive writes the sum of every delta waiting at that moment while
// the others wait; whoever arrives during that write starts the next sum.
// add() returns only once a write that holds its delta is done, with that
// write's outcome.
#ifndef PLUGINS_BRANCHTALLY_CORE_COMBINER_H
#define PLUGINS_BRANCHTALLY_CORE_COMBINER_H

#include "plugins/branchtally/core/Host.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

namespace branchtally::core {

class Combiner {
public:
    using Write = std::function<HostResult(std::int64_t sum)>;
    // write is called with the sum (never 0) of the deltas of one batch.
    [[nodiscard]] HostResult add(const std::string& counterDn, std::int64_t delta, const Write& write);
    // Counters with a write in flight or waiting (tests, and the bound on memory).
    std::size_t size() const;
    // Writes made, for the coalescing figures.
    std::uint64_t writes() const;

private:
    struct Batch {
        std::int64_t sum = 0;
        bool done = false;
        HostResult result = HostResult::ok;
    };
    struct Slot {
        std::shared_ptr<Batch> open;
        bool writing = false;
        int users = 0;
    };
    mutable std::mutex mutex_;
    std::condition_variable done_;
    std::unordered_map<std::string, Slot> slots_;
    std::uint64_t writes_ = 0;
};

}  // namespace branchtally::core

#endif
