// The bounded map of known entry states.
#include "plugins/branchtally/core/StateCache.h"

#include "plugins/branchtally/core/Dn.h"

#include <mutex>

namespace branchtally::core {

bool StateCache::find(const std::string& dn, EntryState* out) const {
    std::shared_lock<std::shared_mutex> lock(mutex_);
    auto it = states_.find(dn);
    if (it == states_.end())
        return false;
    *out = it->second;
    return true;
}

void StateCache::put(const std::string& dn, const EntryState& state) {
    std::unique_lock<std::shared_mutex> lock(mutex_);
    // Clears only when a new DN would pass the limit. With a limit of 2 and two known DNs,
    // rewriting one keeps both, while a third empties the map and is then stored alone.
    if (states_.size() >= limit_ && states_.find(dn) == states_.end())
        states_.clear();
    states_[dn] = state;
}

void StateCache::update(const std::string& dn, const EntryState& state) {
    std::unique_lock<std::shared_mutex> lock(mutex_);
    auto it = states_.find(dn);
    if (it != states_.end()) {
        // A known DN is overwritten even when it is no longer a counter entry, or find() would go
        // on returning the old state.
        it->second = state;
        return;
    }
    if (!(state.exists && state.counter))
        return;
    if (states_.size() >= limit_)
        states_.clear();
    states_[dn] = state;
}

void StateCache::forgetBranch(const std::string& dn) {
    std::unique_lock<std::shared_mutex> lock(mutex_);
    // The map is hashed, not ordered by branch, so the whole of it is scanned.
    for (auto it = states_.begin(); it != states_.end();) {
        if (isWithin(it->first, dn))
            it = states_.erase(it);
        else
            ++it;
    }
}

std::size_t StateCache::size() const {
    std::shared_lock<std::shared_mutex> lock(mutex_);
    return states_.size();
}

}  // namespace branchtally::core
