// The start function, which the server calls when the database opens: the
// settings are checked against the server's schema, and a second instance
// keeping the same counter attribute for the same entries is refused. Either
// refusal is one log line and keeps the server from starting.
#include "plugins/branchtally/Branchtally.h"
#include "plugins/branchtally/core/SchemaCheck.h"
#include "plugins/branchtally/core/SharedClaims.h"
#include "plugins/branchtally/slapi/CounterSearch.h"
#include "plugins/branchtally/slapi/InternalErrors.h"
#include "plugins/branchtally/slapi/PluginTexts.h"
#include "plugins/branchtally/slapi/SlapiInstance.h"

#include <dlfcn.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace branchtally::slapi {

namespace {

core::Registry registry;

// One start block serves every instance of the database being opened: the
// first to see it marks it, the others find the mark.
std::atomic<int> databasesOpened{0};
struct OpenMark {
    int database;
};
// Marks live as long as the process: one per database opened.
std::mutex marksMutex;
std::vector<std::unique_ptr<OpenMark>> marks;

OpenMark* newMark() {
    std::lock_guard<std::mutex> lock(marksMutex);
    marks.push_back(std::make_unique<OpenMark>(OpenMark{++databasesOpened}));
    return marks.back().get();
}

// Is the load block one of the frontend's (a global plug-in line)? Servers
// that do not say are taken to have no frontend lines.
bool onFrontend(Slapi_PBlock* loadBlock) {
    using First = int (*)(void*, Slapi_PBlock**);
    using Next = int (*)(Slapi_PBlock**);
    auto* frontend = reinterpret_cast<void**>(dlsym(RTLD_DEFAULT, "frontendDB"));
    auto first = reinterpret_cast<First>(dlsym(RTLD_DEFAULT, "slapi_int_pblock_get_first"));
    auto next = reinterpret_cast<Next>(dlsym(RTLD_DEFAULT, "slapi_int_pblock_get_next"));
    if (frontend == nullptr || *frontend == nullptr || first == nullptr || next == nullptr)
        return false;
    Slapi_PBlock* pb = nullptr;
    if (first(*frontend, &pb) != 0)
        return false;
    for (int n = 0; pb != nullptr && n < 1000; ++n) {
        if (pb == loadBlock)
            return true;
        if (next(&pb) != 0)
            break;
    }
    return false;
}

}  // namespace

// Values of one attribute of an entry.
std::vector<std::string> valuesOf(Slapi_Entry* entry, const char* type) {
    std::vector<std::string> out;
    Slapi_Attr* attr = nullptr;
    if (slapi_entry_attr_find(entry, type, &attr) != 0 || attr == nullptr)
        return out;
    Slapi_Value* value = nullptr;
    for (int i = slapi_attr_first_value(attr, &value); i != -1; i = slapi_attr_next_value(attr, i, &value)) {
        const struct berval* bv = value != nullptr ? slapi_value_get_berval(value) : nullptr;
        if (bv != nullptr && bv->bv_val != nullptr)
            out.emplace_back(bv->bv_val, bv->bv_len);
    }
    return out;
}

bool SlapiInstance::checkSchema(std::string* problem) {
    *problem = core::checkSettingNames(settings_);
    if (!problem->empty())
        return false;
    char base[] = "cn=Subschema";
    char filter[] = "(objectclass=*)";
    char types[] = "attributeTypes";
    char classes[] = "objectClasses";
    char* attributes[] = {types, classes, nullptr};
    Slapi_PBlock* block = slapi_search_internal(base, LDAP_SCOPE_BASE, filter, nullptr, attributes, 0);
    int result = -1;
    Slapi_Entry** entries = nullptr;
    if (block != nullptr && slapi_pblock_get(block, SLAPI_PLUGIN_INTOP_RESULT, &result) == 0 && result == 0 &&
        slapi_pblock_get(block, SLAPI_PLUGIN_INTOP_SEARCH_ENTRIES, &entries) == 0 && entries != nullptr &&
        entries[0] != nullptr) {
        std::vector<std::string> classList = valuesOf(entries[0], classes);
        *problem = core::checkSettings(settings_, valuesOf(entries[0], types), classList);
        host_.counterClasses = core::classAndSubclasses(settings_.counterObjectClass, classList);
    } else {
        *problem = "the server's schema (cn=Subschema) could not be read, result " + std::to_string(result);
    }
    releaseSearch(block);
    return problem->empty();
}

bool SlapiInstance::claimPlace(Slapi_PBlock* startBlock, std::string* problem) {
    if (claimed_)
        return true;
    // Frontend lines count for every database, whether or not the server
    // started them first.
    bool frontend = onFrontend(loadBlock_);
    if (!frontend) {
        for (int slot = 0; slot < kMaxInstances; ++slot) {
            SlapiInstance* other = instanceAt(slot);
            if (other != this && other->counting_ && !other->claimed_ && other->loadBlock_ != nullptr &&
                onFrontend(other->loadBlock_) && !other->claimPlace(nullptr, problem))
                return false;
        }
    }
    if (frontend) {
        place_ = {true, "frontend", "the frontend (plugin line \"" + line_ + "\")"};
    } else {
        OpenMark* mark = nullptr;
        if (slapi_pblock_get(startBlock, SLAPI_PLUGIN_PRIVATE, &mark) != 0 || mark == nullptr) {
            mark = newMark();
            if (slapi_pblock_set(startBlock, SLAPI_PLUGIN_PRIVATE, mark) != 0)
                mark = nullptr;
        }
        int database = mark != nullptr ? mark->database : 1000 + slot_;
        place_ = {false, std::to_string(database),
                  "database #" + std::to_string(database) + " (plugin line \"" + line_ + "\")"};
    }
    core::Place holder;
    if (!registry.claim(place_, settings_.counterAttribute, &holder)) {
        *problem = core::Registry::duplicateMessage(settings_.counterAttribute, place_, holder);
        return false;
    }
    // An overlay instance in the same process may keep the attribute for the
    // same entries: the overlay module's table tells.
    if (core::sharedClaimsExported()) {
        core::Place across = place_;
        if (!frontend)
            across.key = directoryFor(place_.key);
        if (frontend || !across.key.empty()) {
            if (!core::claimAcrossAdapters(across, settings_.counterAttribute, &holder)) {
                registry.release(place_, settings_.counterAttribute);
                *problem = core::Registry::duplicateMessage(settings_.counterAttribute, place_, holder);
                return false;
            }
            across_ = across;
        }
    }
    claimed_ = true;
    return true;
}

int SlapiInstance::start(Slapi_PBlock* pb) {
    std::string problem;
    if (settingsError_ != 0)
        op_error(settingsError_);
    if (settingsError_ == kErrArgumentWithoutEquals)
        problem = "an argument has no \"=\" (plugin line \"" + line_ + "\")";
    else if (settingsError_ == kErrSettingMissing)
        problem = "a setting is missing: counterAttribute, counterObjectClass and requiredObjectClass are needed"
                  " (plugin line \"" +
                  line_ + "\")";
    else if (settingsError_ != 0)
        problem = "the settings could not be read";
    if (problem.empty())
        (void)checkSchema(&problem);
    if (problem.empty())
        (void)claimPlace(pb, &problem);
    if (problem.empty())
        (void)startJournal(&problem);
    if (!problem.empty()) {
        slapi_log_error(SLAPI_LOG_FATAL, BT_LOG_INIT, "refusing to start: %s\n", problem.c_str());
        return -1;
    }
    return 0;
}

int SlapiInstance::close(Slapi_PBlock*) {
    if (counting_)
        counting_->stop();
    closeJournal();
    if (claimed_)
        registry.release(place_, settings_.counterAttribute);
    if (claimed_ && !across_.key.empty())
        core::releaseAcrossAdapters(across_, settings_.counterAttribute);
    across_ = core::Place();
    claimed_ = false;
    return 0;
}

}  // namespace branchtally::slapi
