// Counting by the plug-in's rules.
#include "branchtally-check/Tally.h"

#include <climits>
#include <strings.h>

namespace btcheck {

// Counts, for each counter, the entries of the required class below it. Counters must be added
// first, because `addEntry` raises only those already in the index: it cuts the entry's DN at the
// offsets from `ancestorOffsets` and looks up each remaining suffix, ignoring case. The free
// functions hold the rules for comparing a count with stored text, including the cap at INT_MAX.
int64_t trueValue(uint64_t count) {
    return count > static_cast<uint64_t>(INT_MAX) ? INT_MAX : static_cast<int64_t>(count);
}

// Checks form, not range: "-5" and "9999999999" pass, while "-", "007" and eleven digits fail.
bool isPluginDecimal(std::string_view text) {
    size_t i = 0;
    if (!text.empty() && text[0] == '-')
        i = 1;
    if (i >= text.size() || text.size() - i > 10)
        return false;
    if (text[i] == '0')
        return text.size() == 1;  // no "-0", no leading zeros
    for (size_t k = i; k < text.size(); ++k)
        if (text[k] < '0' || text[k] > '9')
            return false;
    return true;
}

bool storedIsExact(const std::vector<std::string>& stored, int64_t value) {
    if (stored.empty())
        return value == 0;  // the plug-in takes a missing counter for 0
    // Compared as text, so "05" is not exact for 5, and neither are two values.
    return stored.size() == 1 && stored[0] == std::to_string(value);
}

// Sizes are compared first because views need not end in NUL; strncasecmp then stays within both.
bool namesClass(std::string_view value, std::string_view requiredClass) {
    return !value.empty() && value.size() == requiredClass.size() &&
           strncasecmp(value.data(), requiredClass.data(), value.size()) == 0;
}

// Lists where each ancestor's DN starts, nearest first, leaving out the entry itself. "cn=a,
// ou=b,o=c" gives 6 and 11; the comma in "ou=a\,b" does not split.
void ancestorOffsets(std::string_view dn, std::vector<size_t>* offsets) {
    offsets->clear();
    for (size_t i = 0; i < dn.size(); ++i) {
        if (dn[i] == '\\') {
            ++i;  // the escaped character, or the first of two hex digits
        } else if (dn[i] == ',') {
            size_t next = i + 1;
            while (next < dn.size() && dn[next] == ' ')
                ++next;
            if (next < dn.size())
                offsets->push_back(next);
        }
    }
}

namespace {

inline unsigned char fold(unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + 32) : c; }

// Folds case so that names `FoldEqual` takes as equal also hash alike. `h` lets one hash continue
// from another.
uint64_t fnv1a(std::string_view s, uint64_t h) {
    for (unsigned char c : s) {
        h ^= fold(c);
        h *= 1099511628211ull;
    }
    return h;
}

}  // namespace

size_t Tally::FoldHash::operator()(std::string_view s) const {
    return static_cast<size_t>(fnv1a(s, 1469598103934665603ull));
}

bool Tally::FoldEqual::operator()(std::string_view a, std::string_view b) const {
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

bool Tally::addCounter(Counter counter) {
    counter.count = 0;
    counter.fingerprint = 0;
    if (index_.count(counter.dn) != 0)
        return false;  // the same entry seen twice counts once
    counters_.push_back(std::move(counter));
    // Runs parallel to `counters_`: both must grow together, since one index serves both.
    counterSeenAsEntry_.push_back(false);
    // Uses the stored DN, because `counter` has been moved from.
    index_.emplace(counters_.back().dn, counters_.size() - 1);
    return true;
}

const Counter* Tally::find(std::string_view dn) const {
    auto it = index_.find(dn);
    return it == index_.end() ? nullptr : &counters_[it->second];
}

bool Tally::addEntry(std::string_view dn, const std::vector<std::string_view>& objectClasses, std::string_view csn) {
    auto self = index_.find(dn);
    if (self != index_.end()) {
        // Repeats are recognized here only for entries that are counters; other repeats are left
        // to the caller.
        if (counterSeenAsEntry_[self->second])
            return false;
        counterSeenAsEntry_[self->second] = true;
    }
    ++entries_;
    bool counted = false;
    for (std::string_view v : objectClasses)
        if (namesClass(v, requiredClass_)) {
            counted = true;
            break;
        }
    // True means the entry was new, not that it raised a counter.
    if (!counted || counters_.empty())
        return true;
    // The entry raises every counter among its ancestors, never itself.
    uint64_t mark = fnv1a(csn, fnv1a(dn, 1469598103934665603ull) ^ 0x9e3779b97f4a7c15ull);
    ancestorOffsets(dn, &offsets_);
    for (size_t offset : offsets_) {
        auto it = index_.find(dn.substr(offset));
        if (it == index_.end())
            continue;
        Counter& c = counters_[it->second];
        ++c.count;
        // A sum does not depend on the order in which entries arrive. As each mark mixes DN and
        // change stamp, one entry leaving and another joining alters the fingerprint though the
        // count stays equal, barring a hash collision.
        c.fingerprint += mark;
    }
    return true;
}

}  // namespace btcheck
