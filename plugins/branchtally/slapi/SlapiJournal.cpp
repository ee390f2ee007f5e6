// The plug-in's in-flight journal. The server tells a plug-in nothing of the
// database it opens, so the start function finds it: the database's backend
// has just opened its files (data.mdb) when the server calls it, and a line
// may name the directory itself (journalDirectory=DIR), or turn the journal
// off (journal=off). The journal lives
// beside the database's files; its repair runs before the server serves any
// client. Tools that open the database without a server (slapadd) only note
// that they did, and the next start recounts every counter.
#include "plugins/branchtally/slapi/SlapiInstance.h"

#include "plugins/branchtally/core/CounterRepair.h"
#include "plugins/branchtally/core/DatabaseFiles.h"
#include "plugins/branchtally/core/JournalStart.h"
#include "plugins/branchtally/slapi/CounterSearch.h"
#include "plugins/branchtally/slapi/OperationResult.h"
#include "plugins/branchtally/slapi/PluginTexts.h"

#include <dlfcn.h>
#include <strings.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>

// The server's mode (slapd's own global): tools run the start function too.
extern "C" int slapMode __attribute__((weak));

namespace branchtally::slapi {

namespace {

constexpr int kToolMode = 0x0002;      // slapadd, slapcat, ... (slap.h SLAP_TOOL_MODE)
constexpr int kToolReadOnly = 0x0400;  // slapcat and the other tools that only read

// Which directory each database (numbered by its open) has: instances of
// one database share it; a later database takes the newest one left.
std::mutex placesMutex;
std::map<std::string, std::string> directoryOfDatabase;

}  // namespace

std::string directoryFor(const std::string& database) {
    std::lock_guard<std::mutex> lock(placesMutex);
    auto known = directoryOfDatabase.find(database);
    if (known != directoryOfDatabase.end())
        return known->second;
    for (const std::string& dir : core::openDatabaseDirectories()) {
        bool taken = std::any_of(directoryOfDatabase.begin(), directoryOfDatabase.end(),
                                 [&](const auto& kv) { return kv.second == dir; });
        if (!taken) {
            directoryOfDatabase[database] = dir;
            return dir;
        }
    }
    return std::string();
}

namespace {

// Does the database holding dn load the plug-in line of loadBlock? Without
// the server's functions to tell, every naming context is taken.
bool servedBy(const std::string& dn, Slapi_PBlock* loadBlock) {
    using NewDn = void* (*)(const char*);
    using FreeDn = void (*)(void**);
    using Select = void* (*)(const void*);
    using First = int (*)(void*, Slapi_PBlock**);
    using Next = int (*)(Slapi_PBlock**);
    auto newDn = reinterpret_cast<NewDn>(dlsym(RTLD_DEFAULT, "slapi_sdn_new_dn_byval"));
    auto freeDn = reinterpret_cast<FreeDn>(dlsym(RTLD_DEFAULT, "slapi_sdn_free"));
    auto select = reinterpret_cast<Select>(dlsym(RTLD_DEFAULT, "slapi_be_select"));
    auto first = reinterpret_cast<First>(dlsym(RTLD_DEFAULT, "slapi_int_pblock_get_first"));
    auto next = reinterpret_cast<Next>(dlsym(RTLD_DEFAULT, "slapi_int_pblock_get_next"));
    if (!newDn || !freeDn || !select || !first || !next)
        return true;
    void* sdn = newDn(dn.c_str());
    void* be = sdn != nullptr ? select(sdn) : nullptr;
    if (sdn != nullptr)
        freeDn(&sdn);
    Slapi_PBlock* pb = nullptr;
    if (be == nullptr || first(be, &pb) != 0)
        return false;
    for (int n = 0; pb != nullptr && n < 1000; ++n) {
        if (pb == loadBlock)
            return true;
        if (next(&pb) != 0)
            break;
    }
    return false;
}

// Every counter entry below the naming contexts of this line's database.
bool listCounters(const core::Settings& s, Slapi_PBlock* loadBlock, std::vector<std::string>* out,
                  std::string* why) {
    out->clear();
    char root[] = "";
    char any[] = "(objectclass=*)";
    char contexts[] = "namingContexts";
    char* attributes[] = {contexts, nullptr};
    Slapi_PBlock* block = slapi_search_internal(root, LDAP_SCOPE_BASE, any, nullptr, attributes, 0);
    int result = -1;
    Slapi_Entry** entries = nullptr;
    std::vector<std::string> bases;
    if (block != nullptr && slapi_pblock_get(block, SLAPI_PLUGIN_INTOP_RESULT, &result) == 0 && result == 0 &&
        slapi_pblock_get(block, SLAPI_PLUGIN_INTOP_SEARCH_ENTRIES, &entries) == 0 && entries != nullptr &&
        entries[0] != nullptr)
        bases = valuesOf(entries[0], contexts);
    releaseSearch(block);
    if (result != 0) {
        *why = "the server's naming contexts could not be read, result " + std::to_string(result);
        return false;
    }
    char manageOid[] = BT_MANAGEDSAIT_OID;
    LDAPControl manage = {manageOid, {0, nullptr}, 0};
    LDAPControl* controls[] = {&manage, nullptr};
    std::string filter = "(objectclass=" + s.counterObjectClass + ")";
    char noAttributes[] = "1.1";
    char* none[] = {noAttributes, nullptr};
    for (const std::string& base : bases) {
        if (!servedBy(base, loadBlock))
            continue;
        block = slapi_search_internal(base.c_str(), LDAP_SCOPE_SUBTREE, filter.c_str(), controls, none, 0);
        result = -1;
        entries = nullptr;
        if (block != nullptr && slapi_pblock_get(block, SLAPI_PLUGIN_INTOP_RESULT, &result) == 0 && result == 0 &&
            slapi_pblock_get(block, SLAPI_PLUGIN_INTOP_SEARCH_ENTRIES, &entries) == 0) {
            for (Slapi_Entry** e = entries; e != nullptr && *e != nullptr; ++e) {
                char* normalized = normalizedCopy(slapi_entry_get_dn(*e));
                if (normalized != nullptr)
                    out->emplace_back(normalized);
                std::free(normalized);
            }
        }
        releaseSearch(block);
        if (result != 0 && result != LDAP_NO_SUCH_OBJECT) {
            *why = "the counter entries below " + base + " could not be found, result " + std::to_string(result);
            return false;
        }
    }
    return true;
}

}  // namespace

bool SlapiInstance::startJournal(std::string* problem) {
    if (!counting_ || place_.global)
        return true;  // a frontend line has no database of its own
    if (journalOff_) {
        slapi_log_error(SLAPI_LOG_FATAL, BT_LOG_INIT,
                        "journal=off (plugin line \"%s\"): counters are not repaired at start; after a kill run "
                        "branchtally-check --fix\n",
                        line_.c_str());
        return true;
    }
    std::string dir = journalArgument_;
    if (dir.empty())
        dir = directoryFor(place_.key);
    if (dir.empty()) {
        slapi_log_error(SLAPI_LOG_FATAL, BT_LOG_INIT,
                        "no database files found for plugin line \"%s\": its counters are not kept across a kill "
                        "(give journalDirectory=DIR)\n",
                        line_.c_str());
        return true;
    }
    if (dir[0] != '/') {
        *problem = "journalDirectory must be an absolute path (plugin line \"" + line_ + "\")";
        return false;
    }
    journalDirectory_ = dir;
    std::string path = dir + "/branchtally-" + settings_.counterAttribute + ".journal";
    int mode = &slapMode != nullptr ? slapMode : 0;
    if (mode & kToolMode) {
        if (mode & kToolReadOnly)
            return true;
        if (core::JournalError e =
                core::Journal::markChangedOffline(path, program_invocation_short_name, core::JournalSync::Durable)) {
            *problem = e.message();
            return false;
        }
        return true;
    }
    Slapi_PBlock* loadBlock = loadBlock_;
    const core::Settings settings = settings_;
    core::CounterRepair repair(host_, settings_, [loadBlock, settings](std::vector<std::string>* c, std::string* why) {
        return listCounters(settings, loadBlock, c, why);
    });
    // The server does not say whether the database syncs: the journal always does.
    core::Journal::Options options;
    options.sync = core::JournalSync::Durable;
    std::unique_ptr<core::Journal> journal;
    core::StartReport report;
    if (core::JournalError e =
            core::startWithJournal(path, options, core::lmdbStamp(dir), repair, &journal, &report)) {
        *problem = e.message();
        return false;
    }
    journal_ = std::shared_ptr<core::Journal>(std::move(journal));
    counting_->useJournal(journal_.get());
    return true;
}

void SlapiInstance::closeJournal() {
    if (!journal_)
        return;
    if (core::JournalError e = journal_->close(core::lmdbStamp(journalDirectory_)))
        slapi_log_error(SLAPI_LOG_FATAL, BT_LOG_INIT, "%s\n", e.message().c_str());
    // The journal object stays: operations still in flight leave it.
}

}  // namespace branchtally::slapi
