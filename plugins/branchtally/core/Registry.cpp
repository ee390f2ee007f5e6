// Claims of counter attributes by place.
#include "plugins/branchtally/core/Registry.h"

#include <strings.h>

namespace branchtally::core {

namespace {

bool samePlace(const Place& a, const Place& b) { return a.global == b.global && a.key == b.key; }

// Wider than samePlace(): a global place overlaps every other, whatever the keys.
bool overlaps(const Place& a, const Place& b) { return a.global || b.global || a.key == b.key; }

}  // namespace

bool Registry::claim(const Place& place, const std::string& attribute, Place* holder) {
    // The search and the insertion share one lock, so two instances claiming at the same time
    // cannot both succeed.
    std::lock_guard<std::mutex> lock(mutex_);
    for (const Claim& c : claims_) {
        if (strcasecmp(c.attribute.c_str(), attribute.c_str()) == 0 && overlaps(c.place, place)) {
            if (holder != nullptr)
                *holder = c.place;
            return false;
        }
    }
    claims_.push_back({place, attribute});
    return true;
}

void Registry::release(const Place& place, const std::string& attribute) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = claims_.begin(); it != claims_.end(); ++it) {
        // Needs the exact place: releasing a database's claim leaves one of the frontend alone. At
        // most one claim can match, since claim() refuses overlapping ones, and a release without
        // a claim does nothing.
        if (samePlace(it->place, place) && strcasecmp(it->attribute.c_str(), attribute.c_str()) == 0) {
            claims_.erase(it);
            return;
        }
    }
}

std::string Registry::duplicateMessage(const std::string& attribute, const Place& place, const Place& holder) {
    // With the frontend as holder and "database o=tally" as place, this reads "by the frontend and
    // by database o=tally".
    std::string where = samePlace(place, holder) ? "twice by " + place.name : "by " + holder.name + " and by " + place.name;
    return "counter attribute " + attribute + " is kept " + where +
           " for the same entries, which would count every change twice: remove one of the two";
}

}  // namespace branchtally::core
