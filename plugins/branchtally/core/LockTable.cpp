// Granting and releasing DN locks in the global order.
#include "plugins/branchtally/core/LockTable.h"

#include "plugins/branchtally/core/Dn.h"

#include <algorithm>

namespace branchtally::core {

namespace {

// Sorted by the tree order, one request per DN, the stronger mode kept.
std::vector<LockTable::Request> ordered(std::vector<LockTable::Request> set) {
    // Sorting brings requests for the same DN next to each other, which the merge below relies on,
    // since it looks only at the last one kept.
    std::sort(set.begin(), set.end(),
              [](const LockTable::Request& a, const LockTable::Request& b) { return treeOrder(a.first, b.first) < 0; });
    std::vector<LockTable::Request> merged;
    for (auto& r : set) {
        // DNs are compared as plain strings, so two spellings of one DN would get separate locks.
        // An intention and an exclusive request for the same DN merge to exclusive whichever comes
        // first.
        if (!merged.empty() && merged.back().first == r.first) {
            if (r.second == LockMode::exclusive)
                merged.back().second = LockMode::exclusive;
            continue;
        }
        merged.push_back(std::move(r));
    }
    return merged;
}

}  // namespace

// Pass an empty *held: on a timeout or stop, everything in it is released, not just what this call
// added.
LockTable::Outcome LockTable::acquire(std::vector<Request> set, std::chrono::steady_clock::time_point deadline,
                                      Held* held) {
    std::vector<Request> wanted = ordered(std::move(set));
    std::unique_lock<std::mutex> lock(mutex_);
    Outcome outcome = Outcome::granted;
    for (auto& r : wanted) {
        // The reference survives the wait below: unordered_map keeps references valid when it
        // grows, and a node with a waiter is not erased.
        Node& node = nodes_[r.first];
        bool exclusive = r.second == LockMode::exclusive;
        auto grantable = [&] {
            if (stopped_)
                return true;
            // An intention lock also yields to a waiting exclusive one. With two intentions held
            // and one exclusive waiting, a third intention waits until the exclusive request is
            // served or gives up.
            return exclusive ? !node.exclusive && node.intents == 0 : !node.exclusive && node.exclusiveWaiting == 0;
        };
        if (!grantable()) {
            ++node.waiting;
            if (exclusive)
                ++node.exclusiveWaiting;
            bool got = changed_.wait_until(lock, deadline, grantable);
            --node.waiting;
            if (exclusive)
                --node.exclusiveWaiting;
            if (!got)
                outcome = Outcome::timedOut;
        }
        // grantable() is also true after stop(), so a successful wait does not prove the lock is
        // free; this test must come before the lock is taken.
        if (stopped_)
            outcome = Outcome::stopped;
        if (outcome != Outcome::granted) {
            // Whatever this request's wait held back may go on now.
            if (node.waiting == 0 && node.intents == 0 && !node.exclusive)
                nodes_.erase(r.first);
            changed_.notify_all();
            break;
        }
        if (exclusive)
            node.exclusive = true;
        else
            ++node.intents;
        held->push_back(std::move(r));
    }
    if (outcome != Outcome::granted) {
        for (auto& r : *held)
            releaseOne(r);
        held->clear();
        changed_.notify_all();
    }
    return outcome;
}

// Call with mutex_ held. The node goes once nobody holds or awaits it, which keeps the table as
// small as the locks in use.
void LockTable::releaseOne(const Request& r) {
    auto it = nodes_.find(r.first);
    if (it == nodes_.end())
        return;
    Node& node = it->second;
    if (r.second == LockMode::exclusive)
        node.exclusive = false;
    else if (node.intents > 0)
        --node.intents;
    if (node.waiting == 0 && node.intents == 0 && !node.exclusive)
        nodes_.erase(it);
}

void LockTable::release(Held* held) {
    if (held->empty())
        return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto& r : *held)
            releaseOne(r);
    }
    held->clear();
    // All waiters share one condition variable, so waking a single one could pick a request that
    // still cannot be granted.
    changed_.notify_all();
}

void LockTable::stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Set under the mutex, so a waiter cannot miss it between testing its condition and going
        // to sleep. Locks already granted stay until release().
        stopped_ = true;
    }
    changed_.notify_all();
}

std::size_t LockTable::size() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return nodes_.size();
}

}  // namespace branchtally::core
