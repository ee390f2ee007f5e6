// Which counter attributes are kept where. Two instances that would write one
// counter attribute for the same entries can only count twice, so the second
// is a configuration error. A place is a database, or the frontend (global
// configuration), whose instances see every database's writes.
#ifndef PLUGINS_BRANCHTALLY_CORE_REGISTRY_H
#define PLUGINS_BRANCHTALLY_CORE_REGISTRY_H

#include <mutex>
#include <string>
#include <vector>

namespace branchtally::core {

struct Place {
    bool global = false;  // the frontend: conflicts with every database
    std::string key;      // what identifies the database (equal keys: same database)
    std::string name;     // how the messages name it ("the frontend", "database o=tally")
};

class Registry {
public:
    // Claims attribute (compared ignoring case) for place. False when it is
    // kept there already, with *holder naming the place that keeps it.
    [[nodiscard]] bool claim(const Place& place, const std::string& attribute, Place* holder);
    // Gives up a claim (an instance that is deleted or failed to start).
    void release(const Place& place, const std::string& attribute);
    // The one line that refuses the second instance.
    static std::string duplicateMessage(const std::string& attribute, const Place& place, const Place& holder);

private:
    struct Claim {
        Place place;
        std::string attribute;
    };
    std::mutex mutex_;
    std::vector<Claim> claims_;
};

}  // namespace branchtally::core

#endif
