/*
 * Brings stored counts back in line with the tree: a recount reads the entry, has the host count
 * what lies below, and writes that number. The full repair lists the counters first and recounts
 * them one after another, collecting failures by DN.
 */
#include "plugins/branchtally/core/CounterRepair.h"

namespace branchtally::core {

bool CounterRepair::recountCounter(const std::string& dn, std::string* why) {
    EntryState state;
    if (host_.readState(settings_, dn, &state) != HostResult::ok) {
        *why = "could not read the entry";
        return false;
    }
    if (!state.exists || !state.counter)
        return true;  // gone, or no longer a counter: nothing to repair
    std::int64_t below = 0;
    if (host_.countBelow(settings_, dn, &below) != HostResult::ok) {
        *why = "could not count the entries below it";
        return false;
    }
    if (below == 0 && !state.holdsCount)
        return true;  // an absent value reads as 0 already
    // A zero is written too when the entry holds a value, since that value may be stale.
    if (host_.setCount(settings_, dn, below) != HostResult::ok) {
        *why = "could not write " + settings_.counterAttribute;
        return false;
    }
    return true;
}

bool CounterRepair::recountEverything(std::size_t* recounted, std::vector<std::pair<std::string, std::string>>* failed, std::string* why) {
    *recounted = 0;
    std::vector<std::string> counters;
    if (!listCounters_ || !listCounters_(&counters, why))
        return false;
    for (const std::string& dn : counters) {
        std::string problem;
        if (recountCounter(dn, &problem))
            ++*recounted;
        else
            failed->emplace_back(dn, problem);
    }
    // True means the list was worked through; single counters may still have failed, so callers
    // must look at failed.
    return true;
}

void CounterRepair::log(const std::string& line) { host_.log(LogKind::failure, LogSource::utils, line); }

}  // namespace branchtally::core
