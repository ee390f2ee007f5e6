// Which DNs are counter entries, so that not every ancestor is read on every
// operation. An entry's state changes only under an exclusive lock on it (or
// on an ancestor, for a move), and the instance updates the cache there, so a
// reader holding an intention lock on a DN sees what the directory holds.
#ifndef PLUGINS_BRANCHTALLY_CORE_STATECACHE_H
#define PLUGINS_BRANCHTALLY_CORE_STATECACHE_H

#include "plugins/branchtally/core/Host.h"

#include <cstddef>
#include <shared_mutex>
#include <string>
#include <unordered_map>

namespace branchtally::core {

class StateCache {
public:
    explicit StateCache(std::size_t limit) : limit_(limit) {}
    // True with *out filled when dn's state is known.
    [[nodiscard]] bool find(const std::string& dn, EntryState* out) const;
    // Past the limit the cache starts afresh: a miss costs one read.
    void put(const std::string& dn, const EntryState& state);
    // What a write to dn left: kept when dn is known already or is a counter
    // entry now; other entries are read when they are first asked for, so
    // leaves do not fill the cache.
    void update(const std::string& dn, const EntryState& state);
    // Forgets dn and everything below it (a moved branch).
    void forgetBranch(const std::string& dn);
    std::size_t size() const;

private:
    std::size_t limit_;
    mutable std::shared_mutex mutex_;
    std::unordered_map<std::string, EntryState> states_;
};

}  // namespace branchtally::core

#endif
