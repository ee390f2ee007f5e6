// One `plugin` line: its settings, its counting core instance, and the
// handlers the server calls for it. The server hands a handler nothing that
// names the line it was registered for, so every instance registers handlers
// of its own (one set per slot).
#ifndef PLUGINS_BRANCHTALLY_SLAPI_SLAPIINSTANCE_H
#define PLUGINS_BRANCHTALLY_SLAPI_SLAPIINSTANCE_H

#include "plugins/branchtally/core/Instance.h"
#include "plugins/branchtally/core/Registry.h"
#include "plugins/branchtally/slapi/SlapiHost.h"

#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace branchtally::slapi {

// Plug-in lines one server process can hold.
constexpr int kMaxInstances = 16;

// What one operation keeps between the handlers before and after it.
struct OperationData {
    core::Operation op;
    core::Kind kind = core::Kind::add;
    core::EntryState added;           // an add's entry as handed over
    bool addedKnown = false;          // false when the stored entry may differ (RDN naming objectClass)
    bool renameKeepsClasses = false;  // neither RDN names objectClass: the classes stay as read before
};

// The directory of the database numbered `database` (by its open), found
// from the database files this process has open; empty: not known.
std::string directoryFor(const std::string& database);

class SlapiInstance {
public:
    explicit SlapiInstance(int slot) : slot_(slot) {}

    // At load: the settings from the arguments; 0 or the internal error the
    // start function will refuse with.
    void configure(Slapi_PBlock* loadBlock, int argc, char** argv);
    [[nodiscard]] bool registerExtension();

    int before(Slapi_PBlock* pb, core::Kind kind);
    int after(Slapi_PBlock* pb, core::Kind kind);
    int start(Slapi_PBlock* pb);
    int close(Slapi_PBlock* pb);

    int slot() const { return slot_; }
    Slapi_PBlock* loadBlock() const { return loadBlock_; }
    const std::string& line() const { return line_; }
    const core::Settings& settings() const { return settings_; }

private:
    [[nodiscard]] bool keep(Slapi_PBlock* pb, OperationData* data);
    OperationData* kept(Slapi_PBlock* pb);
    void drop(Slapi_PBlock* pb);
    [[nodiscard]] bool checkSchema(std::string* problem);
    [[nodiscard]] bool claimPlace(Slapi_PBlock* startBlock, std::string* problem);
    // The in-flight journal (SlapiJournal.cpp): repaired at start, closed at close.
    [[nodiscard]] bool startJournal(std::string* problem);
    void closeJournal();

    int slot_;
    Slapi_PBlock* loadBlock_ = nullptr;
    std::string line_;  // the arguments as written, for messages
    int settingsError_ = 0;
    core::Settings settings_;
    SlapiHost host_;
    std::unique_ptr<core::Instance> counting_;
    bool extension_ = false;
    int extensionType_ = -1;
    int extensionHandle_ = -1;
    // Without an extension (registered too late): kept by block, released
    // after the operation.
    std::mutex tableMutex_;
    std::unordered_map<Slapi_PBlock*, OperationData*> table_;
    core::Place place_;
    bool claimed_ = false;
    core::Place across_;                      // its claim in the table shared with the overlay; key empty: none
    std::shared_ptr<core::Journal> journal_;  // outlives every operation
    std::string journalDirectory_;
    std::string journalArgument_;  // journalDirectory= of the line, if any
    bool journalOff_ = false;      // journal=off: no journal, no repair at start
};

// The values of one attribute of an entry (StartCheck.cpp).
std::vector<std::string> valuesOf(Slapi_Entry* entry, const char* type);

// The slot's instance, made on first use; null past kMaxInstances.
SlapiInstance* instanceAt(int slot);
// A fresh slot for a new plug-in line; -1 when all are taken.
int takeSlot();

}  // namespace branchtally::slapi

#endif
