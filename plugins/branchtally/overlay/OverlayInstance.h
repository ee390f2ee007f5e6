// One `overlay branchtally` instance: its settings as configured, the schema
// items they name, and the counting core that serves them while the database
// is open. Settings may change at run time (cn=config): each change makes a
// new binding; operations in flight finish with the one they began with.
#ifndef PLUGINS_BRANCHTALLY_OVERLAY_OVERLAYINSTANCE_H
#define PLUGINS_BRANCHTALLY_OVERLAY_OVERLAYINSTANCE_H

#include "plugins/branchtally/core/Instance.h"
#include "plugins/branchtally/core/Registry.h"
#include "plugins/branchtally/overlay/SlapdHost.h"

#include <memory>
#include <mutex>

namespace branchtally::overlay {

// The settings in force and the core counting with them.
struct Binding {
    Binding(const core::Settings& settings, const Resolved& schema) : host(schema), core(settings, host) {}
    void useJournal(std::shared_ptr<core::Journal> j) {
        journal = std::move(j);
        core.useJournal(journal.get());
    }
    SlapdHost host;
    std::shared_ptr<core::Journal> journal;  // outlives every operation of this binding
    core::Instance core;
};

struct OverlayInstance {
    core::Settings settings;  // the names as configured; empty: not set
    Resolved schema;
    bool open = false;          // between db_open and db_close
    bool claimed = false;       // holds its counter attribute in the registry
    std::string claimedAcross;  // the attribute it holds in the table shared with plug-ins; empty: none
    core::Place place;
    // The in-flight journal, from db_open (after its repair) to db_close.
    std::shared_ptr<core::Journal> journal;
    std::string journalPath;
    std::string databaseDirectory;

    std::shared_ptr<Binding> current() {
        std::lock_guard<std::mutex> lock(mutex);
        return binding;
    }
    void bind(std::shared_ptr<Binding> b) {
        std::lock_guard<std::mutex> lock(mutex);
        binding = std::move(b);
    }

    std::mutex mutex;
    std::shared_ptr<Binding> binding;  // null: not counting
};

// Which counter attributes are kept on which database, for every instance
// of this module.
core::Registry& registry();

// Makes the instance count with its settings (when all three are set and it
// may claim its attribute); false with the one line that says why not.
[[nodiscard]] bool startCounting(OverlayInstance& in, std::string* why);
// Stops counting and gives up the claim.
void stopCounting(OverlayInstance& in);

}  // namespace branchtally::overlay

#endif
