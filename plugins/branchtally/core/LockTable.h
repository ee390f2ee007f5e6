// Locks of our own on DNs, in the manner of multiple-granularity locking: an
// operation takes an intention lock on every ancestor of what it changes and
// an exclusive lock on what it changes. Intention locks go together; an
// exclusive lock goes with nothing. So writes to unrelated branches never wait
// for each other, and a write that changes an entry (its class, its place)
// excludes every write below it. Every set is taken in one global order (by
// RDN path from the root), so two operations never wait on each other.
#ifndef PLUGINS_BRANCHTALLY_CORE_LOCKTABLE_H
#define PLUGINS_BRANCHTALLY_CORE_LOCKTABLE_H

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace branchtally::core {

enum class LockMode { intention, exclusive };

class LockTable {
public:
    using Request = std::pair<std::string, LockMode>;
    // What one operation holds, in the order it was taken.
    using Held = std::vector<Request>;

    enum class Outcome { granted, timedOut, stopped };

    // Takes the whole set or nothing. Requests for one DN are merged (the
    // stronger mode wins); the set is sorted into the global order here.
    [[nodiscard]] Outcome acquire(std::vector<Request> set, std::chrono::steady_clock::time_point deadline,
                                  Held* held);
    // Releases what acquire() granted and empties it; an empty set is no-op.
    void release(Held* held);
    // Makes every waiter and later acquire() give up.
    void stop();
    // DNs with a lock held or waited for (tests, and the bound on memory).
    std::size_t size() const;

private:
    struct Node {
        int intents = 0;
        bool exclusive = false;
        int exclusiveWaiting = 0;  // holds back new intention locks, so a writer is not starved
        int waiting = 0;
    };
    void releaseOne(const Request& r);

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::unordered_map<std::string, Node> nodes_;
    bool stopped_ = false;
};

}  // namespace branchtally::core

#endif
