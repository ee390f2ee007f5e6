// An in-memory directory that plays the host for the core's tests: client
// writes change it at once and atomically (as a backend would), the host
// calls read and write it the way a server's internal operations would.
#ifndef TESTS_PLUGINS_BRANCHTALLY_CORE_FAKEDIRECTORY_H
#define TESTS_PLUGINS_BRANCHTALLY_CORE_FAKEDIRECTORY_H

#include "plugins/branchtally/core/Dn.h"
#include "plugins/branchtally/core/Host.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace faketally {

using branchtally::core::EntryState;
using branchtally::core::HostResult;
using branchtally::core::LogKind;
using branchtally::core::LogSource;
using branchtally::core::Settings;

// Keeps the entries in one map keyed by DN, with one mutex held by each method that reads or
// changes them, so a client write or a host call is seen whole or not at all. Client writes alter
// entries and classes but set no counter values; those change through applyDelta, setCount and
// setStored. drifted() works out the true numbers from the map alone, so it checks the core
// without relying on it. The private helpers take no lock and need the caller to hold m_.
struct Entry {
    std::set<std::string> classes;
    std::map<std::string, std::int64_t> counts;  // counter attribute -> value
};

class FakeDirectory : public branchtally::core::Host {
public:
    // Client writes: true when the backend would have succeeded.
    bool add(const std::string& dn, std::set<std::string> classes) {
        std::lock_guard<std::mutex> l(m_);
        std::string parent = branchtally::core::parentOf(dn);
        // A DN without a parent is let in, which is how "o=t" becomes the root. An existing DN is
        // refused, so an add cannot overwrite classes or counts.
        if (entries_.count(dn) || (!parent.empty() && !entries_.count(parent)))
            return false;
        entries_[dn].classes = std::move(classes);
        return true;
    }
    bool remove(const std::string& dn) {
        std::lock_guard<std::mutex> l(m_);
        if (!entries_.count(dn) || hasChildren(dn))
            return false;
        // The counts go with the entry: a DN added again later starts with no stored value.
        entries_.erase(dn);
        return true;
    }
    bool setClasses(const std::string& dn, std::set<std::string> classes) {
        std::lock_guard<std::mutex> l(m_);
        auto it = entries_.find(dn);
        if (it == entries_.end())
            return false;
        // The counts stay when the counter class is dropped, so an entry that becomes a counter
        // again may still hold an old value. readState() shows this through holdsCount.
        it->second.classes = std::move(classes);
        return true;
    }
    std::optional<std::set<std::string>> classesOf(const std::string& dn) {
        std::lock_guard<std::mutex> l(m_);
        auto it = entries_.find(dn);
        if (it == entries_.end())
            return std::nullopt;
        return it->second.classes;
    }
    bool rename(const std::string& dn, const std::string& newDn) {
        std::lock_guard<std::mutex> l(m_);
        std::string parent = branchtally::core::parentOf(newDn);
        if (!entries_.count(dn) || entries_.count(newDn) || (!parent.empty() && !entries_.count(parent)) ||
            branchtally::core::isWithin(newDn, dn))
            return false;
        // The branch is collected here and put back after the walk, so the loop never meets its
        // own insertions.
        std::map<std::string, Entry> moved;
        for (auto it = entries_.begin(); it != entries_.end();) {
            if (branchtally::core::isWithin(it->first, dn)) {
                // The text in front of the old DN is kept and the rest replaced. Moving
                // "ou=m,ou=c1,o=t" (14 characters) to "ou=m,ou=c2,o=t", the child
                // "cn=1,ou=m,ou=c1,o=t" (19) keeps its first 5, "cn=1,". The moved entry itself
                // keeps none. Classes and counts travel along.
                moved[it->first.substr(0, it->first.size() - dn.size()) + newDn] = std::move(it->second);
                it = entries_.erase(it);
            } else {
                ++it;
            }
        }
        for (auto& [k, v] : moved)
            entries_[k] = std::move(v);
        return true;
    }
    void setStored(const std::string& dn, const std::string& attribute, std::int64_t value) {
        std::lock_guard<std::mutex> l(m_);
        // Makes the entry if the DN is unknown, without a parent check, so call it for an entry
        // that exists.
        entries_[dn].counts[attribute] = value;
    }
    // The stored count (absent reads 0) and the true one.
    std::int64_t stored(const std::string& dn, const std::string& attribute) {
        std::lock_guard<std::mutex> l(m_);
        auto it = entries_.find(dn);
        if (it == entries_.end())
            return 0;
        auto c = it->second.counts.find(attribute);
        return c == it->second.counts.end() ? 0 : c->second;
    }
    std::int64_t recount(const std::string& dn, const std::string& counted) {
        std::lock_guard<std::mutex> l(m_);
        return below(dn, counted);
    }
    // Every counter entry of s whose stored value differs from the recount.
    std::vector<std::string> drifted(const Settings& s) {
        std::lock_guard<std::mutex> l(m_);
        std::vector<std::string> out;
        for (auto& [dn, e] : entries_) {
            // An entry without the counter class may hold a stale value; it is not compared.
            if (!e.classes.count(s.counterObjectClass))
                continue;
            auto c = e.counts.find(s.counterAttribute);
            // No stored value reads as 0, so a new counter with nothing below it is exact before
            // its first write.
            std::int64_t have = c == e.counts.end() ? 0 : c->second;
            std::int64_t want = below(dn, s.requiredObjectClass);
            if (have != want)
                out.push_back(dn + " stored " + std::to_string(have) + " true " + std::to_string(want));
        }
        return out;
    }
    std::vector<std::string> dns() {
        std::lock_guard<std::mutex> l(m_);
        std::vector<std::string> out;
        // The copy can be out of date as soon as the lock is released, so a concurrent caller must
        // expect a write to a listed DN to fail.
        for (auto& kv : entries_)
            out.push_back(kv.first);
        return out;
    }

    // Host.
    HostResult readState(const Settings& s, const std::string& dn, EntryState* out) override {
        ++reads;
        if (failReads)
            return HostResult::failed;
        std::lock_guard<std::mutex> l(m_);
        *out = EntryState();
        auto it = entries_.find(dn);
        // A missing entry is a successful read that leaves the default state, not a failure.
        if (it == entries_.end())
            return HostResult::ok;
        out->exists = true;
        out->counted = it->second.classes.count(s.requiredObjectClass) > 0;
        out->counter = it->second.classes.count(s.counterObjectClass) > 0;
        out->holdsCount = it->second.counts.count(s.counterAttribute) > 0;
        return HostResult::ok;
    }
    HostResult countBelow(const Settings& s, const std::string& dn, std::int64_t* out) override {
        // Neither failReads nor the reads counter applies here.
        std::lock_guard<std::mutex> l(m_);
        *out = below(dn, s.requiredObjectClass);
        return HostResult::ok;
    }
    HostResult applyDelta(const Settings& s, const std::string& dn, std::int64_t delta) override {
        ++writes;
        if (failWrites)
            return HostResult::failed;
        std::lock_guard<std::mutex> l(m_);
        // A delta for an entry that is gone is dropped and still reported ok. On an entry without
        // a value it starts from 0.
        auto it = entries_.find(dn);
        if (it != entries_.end())
            it->second.counts[s.counterAttribute] += delta;
        return HostResult::ok;
    }
    HostResult setCount(const Settings& s, const std::string& dn, std::int64_t value) override {
        std::lock_guard<std::mutex> l(m_);
        auto it = entries_.find(dn);
        if (it != entries_.end())
            it->second.counts[s.counterAttribute] = value;
        return HostResult::ok;
    }
    void log(LogKind kind, LogSource, const std::string& line) override {
        if (kind == LogKind::failure) {
            // The mutex is not recursive, so log() must not be reached from code that already
            // holds m_.
            std::lock_guard<std::mutex> l(m_);
            failures.push_back(line);
        }
    }

    // Atomic because these are used before m_ is taken. A call made to fail still adds to its
    // counter.
    std::atomic<int> reads{0};
    std::atomic<int> writes{0};
    std::atomic<bool> failReads{false};
    std::atomic<bool> failWrites{false};
    std::vector<std::string> failures;

private:
    bool hasChildren(const std::string& dn) const {
        for (auto& kv : entries_)
            if (kv.first != dn && branchtally::core::isWithin(kv.first, dn))
                return true;
        return false;
    }
    // Counts descendants at any depth but not the entry itself: a tallied branch with two tallied
    // leaves reads 2, while its parent reads 3.
    std::int64_t below(const std::string& dn, const std::string& counted) const {
        std::int64_t n = 0;
        for (auto& [k, e] : entries_)
            if (k != dn && branchtally::core::isWithin(k, dn) && e.classes.count(counted))
                ++n;
        return n;
    }
    std::mutex m_;
    std::map<std::string, Entry> entries_;
};

}  // namespace faketally

#endif
