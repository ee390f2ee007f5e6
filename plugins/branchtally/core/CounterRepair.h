// The start's repair in the counting core's terms: a counter is set to the
// number of counted entries below it, read through the same Host calls the
// counting uses. Which counters a database has is the adapter's to say.
#ifndef PLUGINS_BRANCHTALLY_CORE_COUNTERREPAIR_H
#define PLUGINS_BRANCHTALLY_CORE_COUNTERREPAIR_H

#include "plugins/branchtally/core/Host.h"
#include "plugins/branchtally/core/JournalStart.h"

#include <functional>
#include <string>
#include <vector>

namespace branchtally::core {

class CounterRepair : public RepairHost {
public:
    // Every counter entry of the database (for a journal that says nothing).
    using ListCounters = std::function<bool(std::vector<std::string>* counters, std::string* why)>;

    CounterRepair(Host& host, Settings settings, ListCounters listCounters)
        : host_(host), settings_(std::move(settings)), listCounters_(std::move(listCounters)) {}

    bool recountCounter(const std::string& dn, std::string* why) override;
    bool recountEverything(std::size_t* recounted, std::vector<std::pair<std::string, std::string>>* failed, std::string* why) override;
    void log(const std::string& line) override;

private:
    Host& host_;
    Settings settings_;
    ListCounters listCounters_;
};

}  // namespace branchtally::core

#endif
