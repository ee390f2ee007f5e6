// A directory server of our own for testing the plug-in: an in-memory
// directory that implements the server functions the plug-in calls, performs
// client operations and calls the registered handlers after each one, as a
// server does. Any server call can be made to fail on demand.
#ifndef TESTS_PLUGINS_BRANCHTALLY_HOST_CONFORMINGHOST_H
#define TESTS_PLUGINS_BRANCHTALLY_HOST_CONFORMINGHOST_H

#include "plugins/branchtally/slapi/ServerInterface.h"

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

struct slapi_value {
    std::string bytes;
    bool noBytes = false;  // a value whose berval carries no text
    mutable struct berval bv {};
};

struct slapi_attr {
    std::string type;
    std::vector<slapi_value> values;
};

struct slapi_entry {
    std::string dn;
    std::vector<slapi_attr> attrs;
};

namespace qvhost {

using Entry = slapi_entry;

// Builds an entry from "type", "value" pairs.
Entry makeEntry(const std::string& dn, const std::vector<std::pair<std::string, std::string>>& values);
// Values of one attribute (case-insensitive type), empty when absent.
std::vector<std::string> values(const Entry& e, const std::string& type);

struct Mod {
    int op = LDAP_MOD_REPLACE;  // without the berval flag
    std::string type;
    std::vector<std::string> values;
    bool bvaluesFlag = true;  // values are bervals either way; whether the record says so
    bool nullValues = false;  // hand a null value array
};

struct LogLine {
    int severity;
    std::string subsystem;
    std::string text;
};

// What a client operation gave back.
struct OpOutcome {
    int resultCode = 0;     // the operation's own result
    int handlerReturn = 0;  // what the plug-in's handler returned
    bool handlerCalled = false;
    int clientResults = 0;  // calls of the result function by the plug-in
    int sentCode = -1;
    std::string sentText;
};

// How the next operations are presented to the handler.
struct OpOptions {
    bool replicated = false;
    int forceResult = -1;  // >= 0: the operation "fails" with this code, unchanged directory
    bool noPreOp = false;  // the server gives no entry before the operation
};

// A call that fails on demand. A fault matches a call by its kind and, where
// given, the parameter id and the filter of the internal search; it lets
// `skip` matching calls pass and then fails `times` of them (-1: all).
struct Fault {
    enum Kind {
        GetOperation,    // slapi_pblock_get on a client operation's block (id)
        GetLoad,         // slapi_pblock_get on the load block (id)
        SetLoad,         // slapi_pblock_set on the load block (id)
        GetSearchBlock,  // slapi_pblock_get on an internal search's block (id, filter)
        GetModifyBlock,  // slapi_pblock_get on an internal modify's block (id)
        SearchNull,      // slapi_search_internal returns null (filter)
        SearchResult,    // slapi_search_internal gives result `code` (filter)
        ModifyNull,      // slapi_modify_internal returns null
        ModifyResult,    // slapi_modify_internal gives result `code`
        NewMutexNull,    // slapi_new_mutex returns null
    };
    Fault(Kind k, int i = -1, std::string f = "", int c = 0, int s = 0, int t = -1)
        : kind(k), id(i), filter(std::move(f)), code(c), skip(s), times(t) {}
    Kind kind;
    int id = -1;
    std::string filter;  // empty: any
    int code = 0;
    int skip = 0;
    int times = -1;
};

class Host {
public:
    Host();
    ~Host();
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    // Loads a fresh copy of the library and calls its entry point with these
    // arguments. Returns the entry point's result (or -100 when it cannot load).
    int load(const std::string& libraryPath, const std::vector<std::string>& args);
    bool handlersRegistered() const { return addFn_ && modifyFn_ && deleteFn_; }
    bool preHandlersRegistered() const {
        return preAddFn_ && preModifyFn_ && preDeleteFn_ && preModrdnFn_ && modrdnFn_;
    }
    bool startRegistered() const { return startFn_ && closeFn_; }
    // Calls the start function as a server does when the database opens
    // (one block for every plug-in line of the database); -100 when none.
    int start();
    // Call the handlers registered for before an operation (on by default).
    void setPreHandlers(bool on) { preHandlers_ = on; }
    // Call the handlers registered for after an operation (on by default):
    // off is a server that skipped them (another plug-in refused, abandon).
    void setPostHandlers(bool on) { postHandlers_ = on; }
    // Answer the client before the handler runs, as some servers do: the
    // operation's result is then in item 881, and item 9 always reads 0.
    void setAnswerFirst(bool on) { answerFirst_ = on; }
    // Internal search blocks handed out and not yet destroyed, and releases of
    // blocks that were not live.
    int liveSearchBlocks() const { return liveSearches_.load(); }
    int badReleases() const { return badReleases_.load(); }
    const Slapi_PluginDesc* description() const { return desc_; }
    const char* version() const { return version_; }
    void* symbol(const char* name) const;

    // Arguments carried by each operation's block; by default those of the load.
    void setOperationArguments(const std::vector<std::string>& args);
    // Blocks that carry no arguments at all (count 0, vector null).
    void setOperationsWithoutArguments(bool on) { noOpArgs_ = on; }
    // Let the plug-in's own internal modifies reach its modify handler.
    void setHandlersSeeInternalModifies(bool on) { internalModifyHandlers_ = on; }
    void setLogging(bool on) { logging_ = on; }
    // Records the plug-in's lock, internal operation and release calls, in order
    // ("lock#N", "unlock#N", "search <filter>", "modify", "free", "destroy");
    // N counts the mutexes in the order the plug-in made them.
    void setTracing(bool on);
    std::vector<std::string> trace() const;
    // Lock takings against the plug-in's order: a counter lock taken above the
    // other in the wrong order (the second-made while holding the first-made),
    // or a counter lock held together with any later-made lock.
    int lockOrderViolations() const { return lockViolations_.load(); }

    // Directory contents, without handlers.
    void put(const Entry& e);
    bool get(const std::string& dn, Entry* out) const;
    bool exists(const std::string& dn) const;
    std::vector<std::string> allDNs() const;
    // The first value of an attribute as text, "" when absent.
    std::string first(const std::string& dn, const std::string& type) const;

    // Client operations, each followed by the handler.
    OpOutcome add(const Entry& e, const OpOptions& o = {});
    OpOutcome remove(const std::string& dn, const OpOptions& o = {});
    OpOutcome modify(const std::string& dn, const std::vector<Mod>& mods, const OpOptions& o = {});
    // A rename, with its subtree; an empty newParent keeps the parent (the
    // request names no new superior).
    OpOutcome rename(const std::string& dn, const std::string& newRDN, const std::string& newParent = "",
                     const OpOptions& o = {});

    // Runs once, just before the next internal modify is applied: a write by
    // someone else between the plug-in's read and its write.
    void beforeNextInternalModify(std::function<void()> fn);
    // Writes that leave this attribute with more than one value are refused
    // (constraint violation), as for a single-valued attribute type.
    void setSingleValued(const std::string& type);

    void addFault(const Fault& f);
    void clearFaults();

    std::vector<LogLine> log() const;
    void clearLog();
    // True when some logged line's text equals `text` (and subsystem, if given).
    bool logged(const std::string& text, const std::string& subsystem = "") const;
    size_t count(const std::string& text) const;
    size_t countPrefix(const std::string& prefix) const;

    // Entry points of the server functions (called by the exported slapi_ names).
    static Host* current();
    int pblockGet(Slapi_PBlock* pb, int id, void* value);
    int pblockSet(Slapi_PBlock* pb, int id, void* value);
    Slapi_PBlock* searchInternal(const char* base, int scope, const char* filter, char** attrs);
    Slapi_PBlock* modifyInternal(const char* dn, LDAPMod** mods);
    void noteRelease(Slapi_PBlock* pb);
    void logLine(int severity, const char* subsystem, const std::string& text);
    bool failNewMutex();
    int nextMutexIndex() { return mutexCount_++; }
    void traceCall(const std::string& call);
    void noteLocking(int index, const std::vector<int>& held);

private:
    bool matchFault(Fault::Kind kind, int id, const std::string& filter, int* code);
    OpOutcome runHandler(int (*fn)(Slapi_PBlock*), Slapi_PBlock* pb);
    void fillOperationBlock(Slapi_PBlock* pb, const std::string& dn, int result, const OpOptions& o);
    void runPreHandler(int (*fn)(Slapi_PBlock*), Slapi_PBlock* pb);
    void setResult(Slapi_PBlock* pb, int result);

    mutable std::mutex dirMutex_;
    std::map<std::string, Entry> entries_;  // by normalised DN
    std::map<std::string, int> children_;   // number of entries below each DN
    void insertLocked(const Entry& e);
    void eraseLocked(std::map<std::string, Entry>::iterator it);

    mutable std::mutex logMutex_;
    std::vector<LogLine> log_;
    bool logging_ = true;

    std::mutex faultMutex_;
    std::vector<Fault> faults_;

    mutable std::mutex traceMutex_;
    std::vector<std::string> trace_;
    bool tracing_ = false;
    std::atomic<int> mutexCount_{0};
    std::atomic<int> lockViolations_{0};

    std::vector<std::string> loadArgs_;
    std::vector<std::string> opArgs_;
    bool opArgsSet_ = false;
    bool noOpArgs_ = false;
    bool internalModifyHandlers_ = false;

    void* handle_ = nullptr;
    std::string copyPath_;
    const char* version_ = nullptr;
    const Slapi_PluginDesc* desc_ = nullptr;
    int (*addFn_)(Slapi_PBlock*) = nullptr;
    int (*modifyFn_)(Slapi_PBlock*) = nullptr;
    int (*deleteFn_)(Slapi_PBlock*) = nullptr;
    int (*modrdnFn_)(Slapi_PBlock*) = nullptr;
    int (*preModifyFn_)(Slapi_PBlock*) = nullptr;
    int (*preDeleteFn_)(Slapi_PBlock*) = nullptr;
    int (*preModrdnFn_)(Slapi_PBlock*) = nullptr;
    int (*preAddFn_)(Slapi_PBlock*) = nullptr;
    int (*startFn_)(Slapi_PBlock*) = nullptr;
    int (*closeFn_)(Slapi_PBlock*) = nullptr;
    bool preHandlers_ = true;
    bool postHandlers_ = true;
    bool answerFirst_ = false;
    std::atomic<int> liveSearches_{0};
    std::atomic<int> badReleases_{0};
    std::mutex blocksMutex_;
    std::set<Slapi_PBlock*> liveBlocks_;
    std::mutex hookMutex_;
    std::function<void()> beforeModify_;
    std::set<std::string> singleValued_;  // lower case
    int checkSingleValued(const Entry& e) const;
};

// Normalised form used as the directory's key: lower case, no blanks around
// separators.
std::string normalizeDN(const std::string& dn);

}  // namespace qvhost

#endif
