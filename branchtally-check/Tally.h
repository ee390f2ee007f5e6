// Counting by the plug-in's rules: which entries count, which counters they
// raise, and what a counter's true value is.
#ifndef BRANCHTALLY_CHECK_TALLY_H
#define BRANCHTALLY_CHECK_TALLY_H

#include <cstddef>
#include <deque>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace btcheck {

struct Counter {
    std::string dn;                   // as the server spells it
    std::vector<std::string> stored;  // the counter attribute's values as read
    std::string csn;                  // entryCSN when read, else empty
    uint64_t count = 0;               // counted entries below it
    uint64_t fingerprint = 0;         // of those entries' names and change stamps
};

// The value the plug-in would hold for `count` counted entries: it never goes
// below 0 and stops at the largest 32-bit value.
int64_t trueValue(uint64_t count);

// Whether the stored values are exactly the plug-in's "%d" text of value.
bool storedIsExact(const std::vector<std::string>& stored, int64_t value);

// A value that is plain decimal text as the plug-in writes it ("%d").
bool isPluginDecimal(std::string_view text);

// Whether one objectClass value names the required class: the same bytes,
// ignoring ASCII case, as the plug-in compares. Subclasses do not count.
bool namesClass(std::string_view value, std::string_view requiredClass);

// Offsets just past each separating comma of dn, left to right (escaped
// commas are part of a value). dn.substr(offset) is then an ancestor's name.
void ancestorOffsets(std::string_view dn, std::vector<size_t>* offsets);

class Tally {
public:
    explicit Tally(std::string requiredClass) : requiredClass_(std::move(requiredClass)) {}
    Tally(const Tally&) = delete;
    Tally& operator=(const Tally&) = delete;
    Tally(Tally&&) = default;
    Tally& operator=(Tally&&) = default;

    // Counters first, then entries. Both return false for what was already
    // handed over (the same counter, or a counter entry met again among the
    // entries): that counts once, and a server that only repeats itself is
    // seen to bring nothing new.
    bool addCounter(Counter counter);
    // One entry: its name, objectClass values and change stamp.
    bool addEntry(std::string_view dn, const std::vector<std::string_view>& objectClasses, std::string_view csn);

    const std::deque<Counter>& counters() const { return counters_; }
    // The counter of that name, or null.
    const Counter* find(std::string_view dn) const;
    uint64_t entriesSeen() const { return entries_; }

private:
    // Names compare ignoring ASCII case, as the server spells one entry's name
    // the same way each time save for the case of its attribute types.
    struct FoldHash {
        size_t operator()(std::string_view s) const;
    };
    struct FoldEqual {
        bool operator()(std::string_view a, std::string_view b) const;
    };

    std::string requiredClass_;
    std::deque<Counter> counters_;  // stays in place, so the index may view its names
    std::vector<bool> counterSeenAsEntry_;
    std::unordered_map<std::string_view, size_t, FoldHash, FoldEqual> index_;
    std::vector<size_t> offsets_;  // reused per entry
    uint64_t entries_ = 0;
};

}  // namespace btcheck

#endif
