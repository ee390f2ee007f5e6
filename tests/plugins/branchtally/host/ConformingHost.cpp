// The conforming host: in-memory directory, client operations, the server
// functions and the faults.
#include "tests/plugins/branchtally/host/ConformingHost.h"
#include "tests/support/ScratchDir.h"

#include <dlfcn.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>

// Plays the directory server for a plug-in loaded as a shared library. Host::load() opens a copy
// of the library and keeps the handlers it registers; each client operation then fills a parameter
// block, runs the pre-handler, changes the in-memory directory and runs the post-handler. The C
// functions at the end are what the plug-in calls back, and they reach the one live Host through
// currentHost. Directory, faults, log, trace and live blocks each have their own mutex, and
// dirMutex_ is released before a handler runs because handlers search and modify the directory
// themselves.
struct slapi_pblock {
    // Selects which group of faults applies to a read, and whether the block can stand for an
    // operation. Only Search blocks are tracked as live.
    enum Kind { Load, Operation, Search, Modify } kind = Operation;
    std::string filter;  // of an internal search
    std::map<int, int> ints;
    std::map<int, void*> ptrs;
    // Owns the argument strings that argv points into, so it must not change after setArgs() has
    // built argv.
    std::vector<std::string> argStore;
    std::vector<char*> argv;
    // Null-terminated and writable, since handlers receive it as a plain character pointer.
    std::vector<char> targetDN;
    std::unique_ptr<slapi_entry> addEntry;
    std::unique_ptr<slapi_entry> preOp;
    // storage of the modification list handed to a handler
    std::vector<LDAPMod> modRecords;
    std::vector<LDAPMod*> modList;
    // Owns the value bytes. The bervals point into these strings, modBerPtrs into the bervals, and
    // the records into modBerPtrs, so no level may grow once the next has been built.
    std::vector<std::vector<std::string>> modValueStore;
    std::vector<std::vector<struct berval>> modBerStore;
    std::vector<std::vector<struct berval*>> modBerPtrs;
    std::vector<std::string> modTypes;
    // entries of an internal search, released by the free function
    std::vector<slapi_entry*> results;
    // Tells slapi_pblock_destroy() that the entries are already gone, so they aren't deleted
    // twice.
    bool resultsFreed = false;
    // answers sent to the client
    int sends = 0;
    // Stays -1 until an answer is sent; a later answer overwrites an earlier one, while sends
    // counts them all.
    int sentCode = -1;
    std::string sentText;
    // an operation's extensions, by handle; destroyed with the operation
    std::map<int, void*> extensions;
    ~slapi_pblock();
};

struct slapi_mutex {
    std::mutex m;
    // Compared in noteLocking(), where indexes 0 and 1 form a group with its own order.
    int index = 0;  // creation order
};

namespace qvhost {

namespace {

// The C functions take no host argument and find it here. They use it without a null check, so a
// Host must exist whenever the library calls one of them.
std::atomic<Host*> currentHost{nullptr};

// Registered operation extensions: a server keeps them for its whole life.
std::mutex extensionMutex;
// The position in this list is the extension handle: the first registration gets 0, the next 1.
// Nothing is removed, so a handle stays valid after the Host that was current at its registration
// has gone.
std::vector<slapi_extension_destructor_fnptr> extensionDestructors;

// Decides whether pblockGet() writes an int or a pointer through the caller's address. A pointer
// written where the caller has an int would overrun it on platforms with wider pointers.
bool isIntId(int id) {
    return id == SLAPI_PLUGIN_ARGC || id == SLAPI_PLUGIN_OPRETURN || id == SLAPI_PLUGIN_INTOP_RESULT ||
           id == SLAPI_IS_REPLICATED_OPERATION || id == SLAPI_RESULT_CODE;
}

// Items every block answers, set or not; any other item reads only once set.
bool alwaysReadable(int id) {
    switch (id) {
    case SLAPI_PLUGIN_ARGV:
    case SLAPI_PLUGIN_ARGC:
    case SLAPI_PLUGIN_VERSION:
    case SLAPI_PLUGIN_OPRETURN:
    case SLAPI_PLUGIN_DESCRIPTION:
    case SLAPI_PLUGIN_INTOP_RESULT:
    case SLAPI_PLUGIN_INTOP_SEARCH_ENTRIES:
    case SLAPI_TARGET_DN:
    case SLAPI_ENTRY_PRE_OP:
    case SLAPI_ADD_ENTRY:
    case SLAPI_MODIFY_MODS:
    case SLAPI_IS_REPLICATED_OPERATION:
    case SLAPI_PLUGIN_POST_MODIFY_FN:
    case SLAPI_PLUGIN_POST_ADD_FN:
    case SLAPI_PLUGIN_POST_DELETE_FN:
        return true;
    default:
        return false;
    }
}

// Is `dn` (a key) the entry `base` (a key) or below it?
bool inSubtree(const std::string& dn, const std::string& base) {
    // The comma check keeps a plain text suffix from counting as a parent. With base o=x, cn=a,o=x
    // has a comma at position 8-3-1=4 and is inside, while foo=x also ends in o=x but has an o at
    // position 1 and is not.
    return dn == base || (dn.size() > base.size() && dn.compare(dn.size() - base.size(), base.size(), base) == 0 &&
                          dn[dn.size() - base.size() - 1] == ',');
}

std::string lower(std::string s) {
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool sameType(const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()) == 0; }

slapi_attr* findAttr(Entry& e, const std::string& type) {
    for (auto& a : e.attrs)
        if (sameType(a.type, type))
            return &a;
    return nullptr;
}

const slapi_attr* findAttr(const Entry& e, const std::string& type) {
    for (auto& a : e.attrs)
        if (sameType(a.type, type))
            return &a;
    return nullptr;
}

bool hasValue(const slapi_attr& a, const std::string& v, bool caseless) {
    for (auto& x : a.values) {
        // A value without bytes equals nothing, not even an empty string.
        if (x.noBytes)
            continue;
        if (caseless ? sameType(x.bytes, v) : x.bytes == v)
            return true;
    }
    return false;
}

// Filters the plug-in builds: "type=value" or "type=*", parentheses optional.
bool matches(const Entry& e, std::string filter) {
    // Strips one pair of parentheses only. In a compound filter the text before the first equals
    // sign is then no attribute name, so such a filter matches nothing.
    if (filter.size() >= 2 && filter.front() == '(' && filter.back() == ')')
        filter = filter.substr(1, filter.size() - 2);
    size_t eq = filter.find('=');
    if (eq == std::string::npos)
        return false;
    std::string type = filter.substr(0, eq), value = filter.substr(eq + 1);
    const slapi_attr* a = findAttr(e, type);
    // Tested before the null check, so objectclass=* also selects entries that were stored without
    // an objectclass.
    if (sameType(type, "objectclass") && value == "*")
        return true;
    if (a == nullptr)
        return false;
    if (value == "*")
        return !a->values.empty();
    return hasValue(*a, value, true);
}

// A null list returns the whole entry, an empty list only its DN. The break keeps a type that is
// named twice in the list from being copied twice.
Entry project(const Entry& e, char** attrs) {
    if (attrs == nullptr)
        return e;
    Entry out;
    out.dn = e.dn;
    for (auto& a : e.attrs)
        for (char** t = attrs; *t != nullptr; ++t)
            if (sameType(a.type, *t)) {
                out.attrs.push_back(a);
                break;
            }
    return out;
}

// Applies one modification; returns an LDAP result code.
int applyMod(Entry& e, int op, const std::string& type, const std::vector<std::string>& vals) {
    slapi_attr* a = findAttr(e, type);
    bool caseless = sameType(type, "objectclass");
    switch (op) {
    case LDAP_MOD_ADD:
        if (a == nullptr) {
            e.attrs.push_back(slapi_attr{type, {}});
            // Taken again because push_back may move the attributes, and there was none to point
            // to before.
            a = &e.attrs.back();
        }
        for (auto& v : vals) {
            if (hasValue(*a, v, caseless))
                return LDAP_TYPE_OR_VALUE_EXISTS;
            slapi_value sv;
            sv.bytes = v;
            a->values.push_back(sv);
        }
        return 0;
    case LDAP_MOD_DELETE:
        if (a == nullptr)
            return LDAP_NO_SUCH_ATTRIBUTE;
        // A delete without values removes the whole attribute. With values, each must be present,
        // and removing the last one drops the attribute too, so it doesn't stay behind empty.
        if (vals.empty()) {
            e.attrs.erase(e.attrs.begin() + (a - e.attrs.data()));
            return 0;
        }
        for (auto& v : vals) {
            auto it = std::find_if(a->values.begin(), a->values.end(), [&](const slapi_value& x) {
                return !x.noBytes && (caseless ? sameType(x.bytes, v) : x.bytes == v);
            });
            if (it == a->values.end())
                return LDAP_NO_SUCH_ATTRIBUTE;
            a->values.erase(it);
        }
        if (a->values.empty())
            e.attrs.erase(e.attrs.begin() + (a - e.attrs.data()));
        return 0;
    case LDAP_MOD_REPLACE:
        // Replacing a missing attribute is no error, and replacing with no values just removes it.
        // The new attribute goes to the end of the list, so attribute order can change.
        if (a != nullptr)
            e.attrs.erase(e.attrs.begin() + (a - e.attrs.data()));
        if (!vals.empty()) {
            slapi_attr na{type, {}};
            for (auto& v : vals) {
                slapi_value sv;
                sv.bytes = v;
                na.values.push_back(sv);
            }
            e.attrs.push_back(na);
        }
        return 0;
    case LDAP_MOD_INCREMENT: {
        if (a == nullptr || a->values.empty())
            return LDAP_NO_SUCH_ATTRIBUTE;
        if (vals.size() != 1)
            return LDAP_PROTOCOL_ERROR;
        char* end = nullptr;
        // Only the first value is incremented. With 5 stored, an increment of -1 stores 4; a
        // stored 5x stops the parse at x and is refused.
        const std::string& now = a->values[0].bytes;
        long long value = std::strtoll(now.c_str(), &end, 10);
        if (now.empty() || end == nullptr || *end != '\0')
            return LDAP_CONSTRAINT_VIOLATION;  // not an integer
        a->values[0].bytes = std::to_string(value + std::strtoll(vals[0].c_str(), nullptr, 10));
        return 0;
    }
    default:
        return LDAP_PROTOCOL_ERROR;
    }
}

// Position of the first separating comma of a DN, npos when none.
size_t parentComma(const std::string& dn) {
    for (size_t i = 0; i < dn.size(); ++i) {
        // Skips the escaped character, so in cn=a\,b,o=x the comma at position 5 is passed over
        // and the one at 7 is returned.
        if (dn[i] == '\\') {
            ++i;
            continue;
        }
        if (dn[i] == ',')
            return i;
    }
    return std::string::npos;
}

// Gives an empty string for a name without a parent, such as o=x. Spaces after the comma are
// dropped, so cn=a, o=x gives o=x.
std::string parentOf(const std::string& dn) {
    size_t c = parentComma(dn);
    if (c == std::string::npos)
        return "";
    size_t s = c + 1;
    while (s < dn.size() && dn[s] == ' ')
        ++s;
    return dn.substr(s);
}

void setArgs(Slapi_PBlock* pb, const std::vector<std::string>& args) {
    // The strings are copied in full before pointers to them are taken; adding strings afterwards
    // could move them. The count leaves out the terminating null pointer.
    pb->argStore = args;
    pb->argv.clear();
    for (auto& a : pb->argStore)
        pb->argv.push_back(&a[0]);
    pb->argv.push_back(nullptr);
    pb->ints[SLAPI_PLUGIN_ARGC] = static_cast<int>(args.size());
    pb->ptrs[SLAPI_PLUGIN_ARGV] = pb->argv.data();
}

void setMods(Slapi_PBlock* pb, const std::vector<Mod>& mods) {
    size_t n = mods.size();
    // All stores get their final size first, because the loop below takes addresses inside them.
    pb->modRecords.assign(n, LDAPMod{});
    pb->modValueStore.assign(n, {});
    pb->modBerStore.assign(n, {});
    pb->modBerPtrs.assign(n, {});
    pb->modTypes.assign(n, "");
    pb->modList.clear();
    for (size_t i = 0; i < n; ++i) {
        const Mod& m = mods[i];
        LDAPMod& r = pb->modRecords[i];
        pb->modTypes[i] = m.type;
        pb->modValueStore[i] = m.values;
        r.mod_type = &pb->modTypes[i][0];
        // The flag only changes what the operation field says; the values go out as bervals with
        // or without it.
        r.mod_op = m.op | (m.bvaluesFlag ? LDAP_MOD_BVALUES : 0);
        // A null value list is a different case from an empty one: an empty list still gives the
        // handler an array, holding just the terminating null.
        if (m.nullValues) {
            r.mod_bvalues = nullptr;
        } else {
            for (auto& v : pb->modValueStore[i])
                pb->modBerStore[i].push_back(berval{v.size(), &v[0]});
            // A second pass, since pushing bervals may move the earlier ones; pointers taken
            // during the first pass could dangle.
            for (auto& b : pb->modBerStore[i])
                pb->modBerPtrs[i].push_back(&b);
            pb->modBerPtrs[i].push_back(nullptr);
            r.mod_bvalues = pb->modBerPtrs[i].data();
        }
    }
    for (auto& r : pb->modRecords)
        pb->modList.push_back(&r);
    pb->modList.push_back(nullptr);
    pb->ptrs[SLAPI_MODIFY_MODS] = pb->modList.data();
}

std::vector<Mod> modsFrom(LDAPMod** mods) {
    std::vector<Mod> out;
    for (LDAPMod** m = mods; m != nullptr && *m != nullptr; ++m) {
        Mod x;
        // applyMod() compares the operation as a whole number, so the flag has to be taken off
        // first and is kept separately.
        x.op = (*m)->mod_op & ~LDAP_MOD_BVALUES;
        x.type = (*m)->mod_type;
        x.bvaluesFlag = ((*m)->mod_op & LDAP_MOD_BVALUES) != 0;
        if (x.bvaluesFlag) {
            // The berval length is used, so zero bytes inside a value survive. The string form
            // below ends at the first zero byte.
            for (struct berval** b = (*m)->mod_bvalues; b != nullptr && *b != nullptr; ++b)
                x.values.emplace_back((*b)->bv_val, (*b)->bv_len);
        } else {
            for (char** t = (*m)->mod_values; t != nullptr && *t != nullptr; ++t)
                x.values.emplace_back(*t);
        }
        out.push_back(x);
    }
    return out;
}

}  // namespace

}  // namespace qvhost

// The server destroys an operation's extensions with the operation, whichever
// handlers ran.
slapi_pblock::~slapi_pblock() {
    for (auto& [handle, ext] : extensions) {
        slapi_extension_destructor_fnptr d = nullptr;
        {
            // Held only for the lookup and released before the destructor runs, so a destructor
            // that registers an extension would not block on it.
            std::lock_guard<std::mutex> g(qvhost::extensionMutex);
            if (handle >= 0 && static_cast<size_t>(handle) < qvhost::extensionDestructors.size())
                d = qvhost::extensionDestructors[static_cast<size_t>(handle)];
        }
        // An extension registered without a destructor is just dropped here.
        if (ext != nullptr && d != nullptr)
            d(ext, this, nullptr);
    }
}

namespace qvhost {

// Removes spaces around commas and equals signs but keeps letter case: "OU = a , O=x" becomes
// "OU=a,O=x". Each input character is copied at most once, so the result is never longer than the
// input, which slapi_dn_normalize() needs.
std::string normalizeDN(const std::string& dn) {
    std::string out;
    for (size_t i = 0; i < dn.size(); ++i) {
        char c = dn[i];
        if (c == ' ' && (out.empty() || out.back() == ',' || out.back() == '='))
            continue;
        if ((c == ',' || c == '=') && !out.empty() && out.back() == ' ' &&
            !(out.size() >= 2 && out[out.size() - 2] == '\\')) {
            while (!out.empty() && out.back() == ' ')
                out.pop_back();
        }
        out.push_back(c);
        // The character after a backslash is copied without being looked at, so an escaped comma
        // never reaches the separator test above.
        if (c == '\\' && i + 1 < dn.size())
            out.push_back(dn[++i]);
    }
    while (!out.empty() && out.back() == ' ')
        out.pop_back();
    return out;
}

// The form used for lookups in entries_ and children_. The entries keep the DN as it was given, so
// "OU=A, o=x" and "ou=a,o=x" are one entry but are reported in the stored spelling.
static std::string key(const std::string& dn) { return lower(normalizeDN(dn)); }

// Pairs with the same type, compared without case, become several values of one attribute; the
// first spelling of the type is kept.
Entry makeEntry(const std::string& dn, const std::vector<std::pair<std::string, std::string>>& vals) {
    Entry e;
    e.dn = dn;
    for (auto& p : vals) {
        slapi_attr* a = findAttr(e, p.first);
        if (a == nullptr) {
            e.attrs.push_back(slapi_attr{p.first, {}});
            a = &e.attrs.back();
        }
        slapi_value v;
        v.bytes = p.second;
        a->values.push_back(v);
    }
    return e;
}

std::vector<std::string> values(const Entry& e, const std::string& type) {
    std::vector<std::string> out;
    if (const slapi_attr* a = findAttr(e, type))
        for (auto& v : a->values)
            out.push_back(v.bytes);
    return out;
}

Host::Host() {
    Host* expected = nullptr;
    // The exchange is atomic, so of two hosts created at the same time only one can take the
    // place.
    if (!currentHost.compare_exchange_strong(expected, this))
        std::abort();  // one host per process at a time
}

Host::~Host() {
    currentHost = nullptr;
    // The path is only still set when load() gave up before opening the copy.
    if (!copyPath_.empty())
        unlink(copyPath_.c_str());
    // The library stays loaded: its lock and argument copies live until exit.
}

Host* Host::current() { return currentHost.load(); }

// Null before a successful load, and also for a name the library doesn't have.
void* Host::symbol(const char* name) const { return handle_ ? dlsym(handle_, name) : nullptr; }

// Returns -100 for a failure of the host itself and otherwise whatever the plug-in's init function
// returns. The handlers are taken over without looking at that return value.
int Host::load(const std::string& libraryPath, const std::vector<std::string>& args) {
    // A copy under a new name is a fresh instance, with its own library state.
    static std::atomic<int> serial{0};
    qvtest::ScratchDir dir("qvhost");
    if (dir.path().empty())
        return -100;
    copyPath_ = dir / ("branchtally-" + std::to_string(serial++) + ".so");
    {
        // The inner block closes both streams, so the copy is completely written before dlopen()
        // reads it.
        std::ifstream in(libraryPath, std::ios::binary);
        std::ofstream out(copyPath_, std::ios::binary);
        if (!in || !out)
            return -100;
        out << in.rdbuf();
    }
    handle_ = dlopen(copyPath_.c_str(), RTLD_NOW | RTLD_LOCAL);
    // The mapped library stays usable after its file is removed. Clearing the path then leaves the
    // destructor nothing to delete.
    dir.remove();
    copyPath_.clear();
    if (handle_ == nullptr) {
        std::fprintf(stderr, "dlopen: %s\n", dlerror());
        return -100;
    }
    auto init = reinterpret_cast<int (*)(Slapi_PBlock*)>(dlsym(handle_, "QVSubtreeEntryCounterPostOp_Init"));
    if (init == nullptr)
        return -100;
    loadArgs_ = args;
    slapi_pblock pb;
    pb.kind = slapi_pblock::Load;
    // The argument strings belong to this block and end with it, so a plug-in that needs them
    // after init must copy them.
    setArgs(&pb, args);
    int r = init(&pb);
    version_ = static_cast<const char*>(pb.ptrs[SLAPI_PLUGIN_VERSION]);
    desc_ = static_cast<const Slapi_PluginDesc*>(pb.ptrs[SLAPI_PLUGIN_DESCRIPTION]);
    // A handler that was not registered comes out as null here, and the run functions skip null
    // handlers.
    addFn_ = reinterpret_cast<int (*)(Slapi_PBlock*)>(pb.ptrs[SLAPI_PLUGIN_POST_ADD_FN]);
    modifyFn_ = reinterpret_cast<int (*)(Slapi_PBlock*)>(pb.ptrs[SLAPI_PLUGIN_POST_MODIFY_FN]);
    deleteFn_ = reinterpret_cast<int (*)(Slapi_PBlock*)>(pb.ptrs[SLAPI_PLUGIN_POST_DELETE_FN]);
    modrdnFn_ = reinterpret_cast<int (*)(Slapi_PBlock*)>(pb.ptrs[SLAPI_PLUGIN_POST_MODRDN_FN]);
    preModifyFn_ = reinterpret_cast<int (*)(Slapi_PBlock*)>(pb.ptrs[SLAPI_PLUGIN_PRE_MODIFY_FN]);
    preDeleteFn_ = reinterpret_cast<int (*)(Slapi_PBlock*)>(pb.ptrs[SLAPI_PLUGIN_PRE_DELETE_FN]);
    preModrdnFn_ = reinterpret_cast<int (*)(Slapi_PBlock*)>(pb.ptrs[SLAPI_PLUGIN_PRE_MODRDN_FN]);
    preAddFn_ = reinterpret_cast<int (*)(Slapi_PBlock*)>(pb.ptrs[SLAPI_PLUGIN_PRE_ADD_FN]);
    startFn_ = reinterpret_cast<int (*)(Slapi_PBlock*)>(pb.ptrs[SLAPI_PLUGIN_START_FN]);
    closeFn_ = reinterpret_cast<int (*)(Slapi_PBlock*)>(pb.ptrs[SLAPI_PLUGIN_CLOSE_FN]);
    // Any other item the plug-in set is logged, so a test can notice a registration the host
    // doesn't play out. The lookups above add null entries to the map, but only for items excluded
    // here.
    for (auto& p : pb.ptrs)
        if (p.first != SLAPI_PLUGIN_ARGV && p.first != SLAPI_PLUGIN_VERSION && p.first != SLAPI_PLUGIN_DESCRIPTION &&
            p.first != SLAPI_PLUGIN_POST_ADD_FN && p.first != SLAPI_PLUGIN_POST_MODIFY_FN &&
            p.first != SLAPI_PLUGIN_POST_DELETE_FN && p.first != SLAPI_PLUGIN_POST_MODRDN_FN &&
            p.first != SLAPI_PLUGIN_PRE_MODIFY_FN && p.first != SLAPI_PLUGIN_PRE_DELETE_FN &&
            p.first != SLAPI_PLUGIN_PRE_MODRDN_FN && p.first != SLAPI_PLUGIN_PRE_ADD_FN &&
            p.first != SLAPI_PLUGIN_START_FN && p.first != SLAPI_PLUGIN_CLOSE_FN)
            logLine(-1, "host", "unexpected registration " + std::to_string(p.first));
    return r;
}

// Uses a fresh Load block without arguments: the argument count reads as 0, and faults meant for
// load-time reads apply here too.
int Host::start() {
    if (startFn_ == nullptr)
        return -100;
    slapi_pblock pb;
    pb.kind = slapi_pblock::Load;
    return startFn_(&pb);
}

void Host::setOperationArguments(const std::vector<std::string>& args) {
    opArgs_ = args;
    // Kept apart from the list itself, so that an empty argument list can be set on purpose and is
    // not replaced by the load arguments.
    opArgsSet_ = true;
}

// The caller holds dirMutex_. The parent's child count goes up only for a new key, so storing an
// entry again replaces it without counting it twice. The parent need not exist; only add() checks
// for that.
void Host::insertLocked(const Entry& e) {
    std::string k = key(e.dn);
    if (!entries_.count(k)) {
        std::string parent = parentOf(e.dn);
        if (!parent.empty())
            children_[key(parent)]++;
    }
    entries_[k] = e;
}

// The caller holds dirMutex_. The parent is read before the erase, which destroys the entry the
// iterator points to.
void Host::eraseLocked(std::map<std::string, Entry>::iterator it) {
    std::string parent = parentOf(it->second.dn);
    if (!parent.empty())
        children_[key(parent)]--;
    entries_.erase(it);
}

// Places an entry directly: no handler runs, and neither the parent nor an existing entry is
// checked.
void Host::put(const Entry& e) {
    std::lock_guard<std::mutex> g(dirMutex_);
    insertLocked(e);
}

// A null out asks only whether the entry exists. Otherwise the caller gets a copy, which later
// operations don't change.
bool Host::get(const std::string& dn, Entry* out) const {
    std::lock_guard<std::mutex> g(dirMutex_);
    auto it = entries_.find(key(dn));
    if (it == entries_.end())
        return false;
    if (out)
        *out = it->second;
    return true;
}

bool Host::exists(const std::string& dn) const { return get(dn, nullptr); }

std::vector<std::string> Host::allDNs() const {
    std::lock_guard<std::mutex> g(dirMutex_);
    std::vector<std::string> out;
    for (auto& p : entries_)
        out.push_back(p.second.dn);
    return out;
}

// A missing entry, a missing attribute and an empty first value all give the same empty string.
std::string Host::first(const std::string& dn, const std::string& type) const {
    Entry e;
    if (!get(dn, &e))
        return "";
    auto v = values(e, type);
    return v.empty() ? "" : v[0];
}

// Called with result 0 before the pre-handler runs; the operation sets the real result later
// through setResult().
void Host::fillOperationBlock(Slapi_PBlock* pb, const std::string& dn, int result, const OpOptions& o) {
    pb->kind = slapi_pblock::Operation;
    if (noOpArgs_) {
        pb->ints[SLAPI_PLUGIN_ARGC] = 0;
        pb->ptrs[SLAPI_PLUGIN_ARGV] = nullptr;
    } else {
        setArgs(pb, opArgsSet_ ? opArgs_ : loadArgs_);
    }
    setResult(pb, result);
    pb->ints[SLAPI_IS_REPLICATED_OPERATION] = o.replicated ? 1 : 0;
    // A copy owned by the block, so a handler that normalizes the name in place doesn't touch the
    // caller's string.
    pb->targetDN.assign(dn.begin(), dn.end());
    pb->targetDN.push_back('\0');
    pb->ptrs[SLAPI_TARGET_DN] = pb->targetDN.data();
}

// With answerFirst_ the operation return stays 0 and the code is found only under
// SLAPI_RESULT_CODE. Otherwise it is in the operation return, and SLAPI_RESULT_CODE was not set
// and can't be read.
void Host::setResult(Slapi_PBlock* pb, int result) {
    if (answerFirst_) {
        pb->ints[SLAPI_PLUGIN_OPRETURN] = 0;
        pb->ints[SLAPI_RESULT_CODE] = result;
    } else {
        pb->ints[SLAPI_PLUGIN_OPRETURN] = result;
    }
}

// A refusal is only logged and the operation goes on. A test sees it in the log, even with logging
// switched off.
void Host::runPreHandler(int (*fn)(Slapi_PBlock*), Slapi_PBlock* pb) {
    if (preHandlers_ && fn != nullptr && fn(pb) != 0)
        logLine(-1, "host", "pre-operation handler refused");
}

OpOutcome Host::runHandler(int (*fn)(Slapi_PBlock*), Slapi_PBlock* pb) {
    OpOutcome out;
    // Read from the same item that setResult() filled for this mode.
    out.resultCode = answerFirst_ ? pb->ints[SLAPI_RESULT_CODE] : pb->ints[SLAPI_PLUGIN_OPRETURN];
    if (fn != nullptr && postHandlers_) {
        out.handlerCalled = true;
        out.handlerReturn = fn(pb);
    }
    out.clientResults = pb->sends;
    out.sentCode = pb->sentCode;
    out.sentText = pb->sentText;
    return out;
}

// A forced result skips the directory altogether: even a forced 0 stores nothing, while the
// post-handler sees a success.
OpOutcome Host::add(const Entry& e, const OpOptions& o) {
    slapi_pblock pb;
    fillOperationBlock(&pb, e.dn, 0, o);
    pb.addEntry = std::make_unique<slapi_entry>(e);
    pb.ptrs[SLAPI_ADD_ENTRY] = pb.addEntry.get();
    runPreHandler(preAddFn_, &pb);
    int result = 0;
    if (o.forceResult >= 0) {
        result = o.forceResult;
    } else {
        // Covers only the checks and the insert. The handlers before and after it run unlocked,
        // because an internal search takes the same non-recursive mutex.
        std::lock_guard<std::mutex> g(dirMutex_);
        std::string parent = parentOf(e.dn);
        if (entries_.count(key(e.dn)))
            result = LDAP_ALREADY_EXISTS;
        else if (!parent.empty() && !entries_.count(key(parent)))
            result = LDAP_NO_SUCH_OBJECT;
        else
            insertLocked(e);
    }
    setResult(&pb, result);
    return runHandler(addFn_, &pb);
}

OpOutcome Host::remove(const std::string& dn, const OpOptions& o) {
    slapi_pblock pb;
    fillOperationBlock(&pb, dn, 0, o);
    runPreHandler(preDeleteFn_, &pb);
    int result = 0;
    std::unique_ptr<slapi_entry> before;
    if (o.forceResult >= 0) {
        result = o.forceResult;
    } else {
        std::lock_guard<std::mutex> g(dirMutex_);
        auto it = entries_.find(key(dn));
        if (it == entries_.end()) {
            result = LDAP_NO_SUCH_OBJECT;
        } else {
            auto c = children_.find(key(dn));
            // The count stays in the map at 0 after the last child is gone, so finding the key is
            // not enough to call the entry a parent.
            if (c != children_.end() && c->second > 0) {
                result = LDAP_NOT_ALLOWED_ON_NONLEAF;
            } else {
                // Copied before the erase, as the post-handler may still need the deleted entry's
                // attributes.
                before = std::make_unique<slapi_entry>(it->second);
                eraseLocked(it);
            }
        }
    }
    setResult(&pb, result);
    // The old entry is attached only after the operation has succeeded; until then, and with
    // noPreOp, a handler reads null for it.
    if (!o.noPreOp && before) {
        pb.preOp = std::move(before);
        pb.ptrs[SLAPI_ENTRY_PRE_OP] = pb.preOp.get();
    }
    return runHandler(deleteFn_, &pb);
}

OpOutcome Host::modify(const std::string& dn, const std::vector<Mod>& mods, const OpOptions& o) {
    slapi_pblock pb;
    fillOperationBlock(&pb, dn, 0, o);
    setMods(&pb, mods);
    runPreHandler(preModifyFn_, &pb);
    int result = 0;
    std::unique_ptr<slapi_entry> before;
    if (o.forceResult >= 0) {
        result = o.forceResult;
    } else {
        std::lock_guard<std::mutex> g(dirMutex_);
        auto it = entries_.find(key(dn));
        if (it == entries_.end()) {
            result = LDAP_NO_SUCH_OBJECT;
        } else {
            // The changes go to a copy that replaces the entry only if all of them succeed, so a
            // failing second modification also undoes the first.
            Entry changed = it->second;
            for (auto& m : mods) {
                // The directory ignores a modification without a value list, but the handlers
                // still find it in the list that setMods() built.
                if (m.nullValues)
                    continue;
                result = applyMod(changed, m.op, m.type, m.values);
                if (result != 0)
                    break;
            }
            if (result == 0) {
                before = std::make_unique<slapi_entry>(it->second);
                it->second = changed;
            }
        }
    }
    setResult(&pb, result);
    if (!o.noPreOp && before) {
        pb.preOp = std::move(before);
        pb.ptrs[SLAPI_ENTRY_PRE_OP] = pb.preOp.get();
    }
    return runHandler(modifyFn_, &pb);
}

OpOutcome Host::rename(const std::string& dn, const std::string& newRDN, const std::string& newParent,
                       const OpOptions& o) {
    slapi_pblock pb;
    fillOperationBlock(&pb, dn, 0, o);
    std::vector<char> newSuperior(newParent.begin(), newParent.end());
    newSuperior.push_back('\0');
    pb.ptrs[SLAPI_MODRDN_NEWSUPERIOR] = newParent.empty() ? nullptr : newSuperior.data();
    std::vector<char> rdn(newRDN.begin(), newRDN.end());
    rdn.push_back('\0');
    pb.ptrs[SLAPI_MODRDN_NEWRDN] = rdn.data();
    runPreHandler(preModrdnFn_, &pb);
    int result = 0;
    if (o.forceResult >= 0) {
        result = o.forceResult;
    } else {
        std::lock_guard<std::mutex> g(dirMutex_);
        auto it = entries_.find(key(dn));
        // An empty new parent keeps the entry where it is: cn=a,o=x with the new RDN cn=b becomes
        // cn=b,o=x.
        std::string parent = it == entries_.end() ? "" : newParent.empty() ? parentOf(it->second.dn) : newParent;
        std::string target = parent.empty() ? newRDN : newRDN + "," + parent;
        if (it == entries_.end())
            result = LDAP_NO_SUCH_OBJECT;
        else if (entries_.count(key(target)))
            result = LDAP_ALREADY_EXISTS;
        else if (!parent.empty() && !entries_.count(key(parent)))
            result = LDAP_NO_SUCH_OBJECT;
        else if (inSubtree(key(parent), key(dn)))
            result = LDAP_UNWILLING_TO_PERFORM;  // below itself
        if (result == 0) {
            // The whole subtree takes the new name.
            std::string oldKey = key(dn);
            std::string oldDN = it->second.dn;
            std::vector<Entry> moved;
            for (auto e = entries_.begin(); e != entries_.end();) {
                if (inSubtree(e->first, oldKey)) {
                    Entry x = e->second;
                    // Cuts the old name off by its length: for cn=a,ou=old,o=x under ou=old,o=x,
                    // 15-10=5 characters remain, cn=a and the comma, and the target is added.
                    // Entries below must therefore spell the moved name in as many characters as
                    // the moved entry does.
                    x.dn = x.dn.substr(0, x.dn.size() - oldDN.size()) + target;
                    moved.push_back(x);
                    // The next position is taken first, because the erase makes the current
                    // iterator invalid.
                    auto next = std::next(e);
                    eraseLocked(e);
                    e = next;
                } else {
                    ++e;
                }
            }
            std::sort(moved.begin(), moved.end(),
                      [](const Entry& a, const Entry& b) { return a.dn.size() < b.dn.size(); });
            for (auto& x : moved)
                insertLocked(x);
        }
    }
    setResult(&pb, result);
    return runHandler(modrdnFn_, &pb);
}

// Stored in lower case, the form in which checkSingleValued() looks a type up.
void Host::setSingleValued(const std::string& type) { singleValued_.insert(lower(type)); }

// Used for the plug-in's internal modifications only; a client's add or modify isn't checked.
int Host::checkSingleValued(const Entry& e) const {
    for (auto& a : e.attrs)
        if (a.values.size() > 1 && singleValued_.count(lower(a.type)))
            return LDAP_CONSTRAINT_VIOLATION;
    return 0;
}

// The function runs once, before the next internal modification that no fault stops. Setting
// another one first replaces it.
void Host::beforeNextInternalModify(std::function<void()> fn) {
    std::lock_guard<std::mutex> g(hookMutex_);
    beforeModify_ = std::move(fn);
}

void Host::addFault(const Fault& f) {
    std::lock_guard<std::mutex> g(faultMutex_);
    faults_.push_back(f);
}

void Host::clearFaults() {
    std::lock_guard<std::mutex> g(faultMutex_);
    faults_.clear();
}

// The first fault that fits and is due wins, and code is written only then. With skip 1 and times
// 1, the first matching call passes, the second fails and the third passes again. A negative times
// never runs out, and an id of -1 fits any item.
bool Host::matchFault(Fault::Kind kind, int id, const std::string& filter, int* code) {
    std::lock_guard<std::mutex> g(faultMutex_);
    for (auto& f : faults_) {
        if (f.kind != kind)
            continue;
        if (f.id != -1 && f.id != id)
            continue;
        if (!f.filter.empty() && strcasecmp(f.filter.c_str(), filter.c_str()) != 0)
            continue;
        // The search goes on after a skip, so a later fault in the list can still hit this same
        // call.
        if (f.skip > 0) {
            --f.skip;
            continue;
        }
        if (f.times == 0)
            continue;
        if (f.times > 0)
            --f.times;
        if (code)
            *code = f.code;
        return true;
    }
    return false;
}

std::vector<LogLine> Host::log() const {
    std::lock_guard<std::mutex> g(logMutex_);
    return log_;
}

void Host::clearLog() {
    std::lock_guard<std::mutex> g(logMutex_);
    log_.clear();
}

bool Host::logged(const std::string& text, const std::string& subsystem) const {
    std::lock_guard<std::mutex> g(logMutex_);
    for (auto& l : log_)
        if (l.text == text && (subsystem.empty() || l.subsystem == subsystem))
            return true;
    return false;
}

size_t Host::count(const std::string& text) const {
    std::lock_guard<std::mutex> g(logMutex_);
    return static_cast<size_t>(
        std::count_if(log_.begin(), log_.end(), [&](const LogLine& l) { return l.text == text; }));
}

// compare() limits itself to the prefix length, and a line shorter than the prefix doesn't match.
size_t Host::countPrefix(const std::string& prefix) const {
    std::lock_guard<std::mutex> g(logMutex_);
    return static_cast<size_t>(std::count_if(log_.begin(), log_.end(), [&](const LogLine& l) {
        return l.text.compare(0, prefix.size(), prefix) == 0;
    }));
}

void Host::logLine(int severity, const char* subsystem, const std::string& text) {
    // Severity -1 marks the host's own messages, which are kept even when logging is off.
    if (!logging_ && severity != -1)
        return;
    std::lock_guard<std::mutex> g(logMutex_);
    log_.push_back(LogLine{severity, subsystem ? subsystem : "", text});
}

// An item that was not set gives -1, except those in alwaysReadable(), which succeed with 0 or
// null. On a failure the caller's variable is left untouched.
int Host::pblockGet(Slapi_PBlock* pb, int id, void* value) {
    if (pb == nullptr || value == nullptr)
        return -1;
    Fault::Kind kind = pb->kind == slapi_pblock::Load        ? Fault::GetLoad
                       : pb->kind == slapi_pblock::Operation ? Fault::GetOperation
                       : pb->kind == slapi_pblock::Search    ? Fault::GetSearchBlock
                                                             : Fault::GetModifyBlock;
    if (matchFault(kind, id, pb->filter, nullptr))
        return -1;
    if (id == SLAPI_OPERATION) {
        // Only operation blocks stand for an operation, so extensions can't be attached to load,
        // search or modify blocks through this item.
        if (pb->kind != slapi_pblock::Operation)
            return -1;
        *static_cast<void**>(value) = pb;  // the block stands for its operation
        return 0;
    }
    if (isIntId(id)) {
        auto it = pb->ints.find(id);
        if (it == pb->ints.end() && !alwaysReadable(id))
            return -1;
        *static_cast<int*>(value) = it == pb->ints.end() ? 0 : it->second;
    } else {
        auto it = pb->ptrs.find(id);
        if (it == pb->ptrs.end() && !alwaysReadable(id))
            return -1;
        *static_cast<void**>(value) = it == pb->ptrs.end() ? nullptr : it->second;
    }
    return 0;
}

int Host::pblockSet(Slapi_PBlock* pb, int id, void* value) {
    if (pb == nullptr)
        return -1;
    // Only registrations at load or start can be made to fail.
    if (pb->kind == slapi_pblock::Load && matchFault(Fault::SetLoad, id, "", nullptr))
        return -1;
    pb->ptrs[id] = value;
    return 0;
}

// Returns null only for the fault that asks for it. Any other failure gives a block with a result
// code, which the plug-in still has to destroy.
Slapi_PBlock* Host::searchInternal(const char* base, int scope, const char* filter, char** attrs) {
    std::string f = filter ? filter : "";
    if (matchFault(Fault::SearchNull, -1, f, nullptr))
        return nullptr;
    auto* pb = new slapi_pblock;
    pb->kind = slapi_pblock::Search;
    pb->filter = f;
    {
        std::lock_guard<std::mutex> g(blocksMutex_);
        // Registered before the early returns below, so a block of a failed search also counts as
        // live until it is destroyed.
        liveBlocks_.insert(pb);
    }
    ++liveSearches_;
    int code = 0;
    if (matchFault(Fault::SearchResult, -1, f, &code)) {
        pb->ints[SLAPI_PLUGIN_INTOP_RESULT] = code;
        return pb;
    }
    if ((scope != LDAP_SCOPE_BASE && scope != LDAP_SCOPE_SUBTREE) || base == nullptr) {
        pb->ints[SLAPI_PLUGIN_INTOP_RESULT] = LDAP_UNWILLING_TO_PERFORM;
        return pb;
    }
    std::lock_guard<std::mutex> g(dirMutex_);
    auto it = entries_.find(key(base));
    if (it == entries_.end()) {
        pb->ints[SLAPI_PLUGIN_INTOP_RESULT] = LDAP_NO_SUCH_OBJECT;
        return pb;  // no entry array, as after a failed search
    }
    pb->ints[SLAPI_PLUGIN_INTOP_RESULT] = 0;
    if (scope == LDAP_SCOPE_BASE) {
        // The entries are copies, so results don't change when the directory does, and they stay
        // valid after the lock is released.
        if (matches(it->second, f))
            pb->results.push_back(new slapi_entry(project(it->second, attrs)));
    } else {
        std::string baseKey = key(base);
        // Results come in the order of the normalized names, because entries_ is a sorted map;
        // parents don't necessarily come before their children.
        for (auto& e : entries_)
            if (inSubtree(e.first, baseKey) && matches(e.second, f))
                pb->results.push_back(new slapi_entry(project(e.second, attrs)));
    }
    // Ends the array. A search that matched nothing thus has an array with only this null, while a
    // failed one has no array.
    pb->results.push_back(nullptr);
    pb->ptrs[SLAPI_PLUGIN_INTOP_SEARCH_ENTRIES] = pb->results.data();
    return pb;
}

// Must run before the block is deleted, as it reads the kind. A Search block that isn't in the
// live set counts as a bad release instead of lowering the live count.
void Host::noteRelease(Slapi_PBlock* pb) {
    if (pb->kind != slapi_pblock::Search)
        return;
    std::lock_guard<std::mutex> g(blocksMutex_);
    if (liveBlocks_.erase(pb) == 0)
        ++badReleases_;
    else
        --liveSearches_;
}

Slapi_PBlock* Host::modifyInternal(const char* dn, LDAPMod** mods) {
    if (matchFault(Fault::ModifyNull, -1, "", nullptr))
        return nullptr;
    auto* pb = new slapi_pblock;
    pb->kind = slapi_pblock::Modify;
    int code = 0;
    if (matchFault(Fault::ModifyResult, -1, "", &code)) {
        pb->ints[SLAPI_PLUGIN_INTOP_RESULT] = code;
        return pb;
    }
    std::function<void()> hook;
    {
        std::lock_guard<std::mutex> g(hookMutex_);
        // Swapped out under the lock and called after it, so it runs only once and may itself set
        // a new hook or cause another internal modification.
        hook.swap(beforeModify_);
    }
    if (hook)
        hook();
    std::vector<Mod> list = modsFrom(mods);
    int result = 0;
    std::unique_ptr<slapi_entry> before;
    {
        std::lock_guard<std::mutex> g(dirMutex_);
        auto it = dn ? entries_.find(key(dn)) : entries_.end();
        if (it == entries_.end()) {
            result = LDAP_NO_SUCH_OBJECT;
        } else {
            Entry changed = it->second;
            for (auto& m : list) {
                result = applyMod(changed, m.op, m.type, m.values);
                if (result != 0)
                    break;
            }
            if (result == 0)
                result = checkSingleValued(changed);
            if (result == 0) {
                before = std::make_unique<slapi_entry>(it->second);
                it->second = changed;
            }
        }
    }
    pb->ints[SLAPI_PLUGIN_INTOP_RESULT] = result;
    // Lets the plug-in's own change come back to its post-modify handler, on the same thread and
    // before this call returns. The handler thus runs with any mutexes the plug-in still holds.
    if (result == 0 && internalModifyHandlers_ && modifyFn_) {
        slapi_pblock op;
        fillOperationBlock(&op, dn, 0, OpOptions{});
        setMods(&op, list);
        op.preOp = std::move(before);
        op.ptrs[SLAPI_ENTRY_PRE_OP] = op.preOp.get();
        modifyFn_(&op);
    }
    return pb;
}

void Host::setTracing(bool on) {
    std::lock_guard<std::mutex> g(traceMutex_);
    tracing_ = on;
    // Cleared when switching off as well, so the trace has to be read before tracing is turned
    // off.
    trace_.clear();
}

std::vector<std::string> Host::trace() const {
    std::lock_guard<std::mutex> g(traceMutex_);
    return trace_;
}

void Host::traceCall(const std::string& call) {
    std::lock_guard<std::mutex> g(traceMutex_);
    if (tracing_)
        trace_.push_back(call);
}

// Counts wrong locking orders: taking 1 while holding 0, mixing 0 or 1 with a higher index, or
// taking a mutex already held. Holding 1 and taking 0 is allowed, and so are two different mutexes
// from 2 upwards in either order.
void Host::noteLocking(int index, const std::vector<int>& held) {
    for (int h : held) {
        bool counterLocks = index < 2 && h < 2;
        if ((counterLocks && index == 1 && h == 0) || (!counterLocks && (index < 2 || h < 2)) || h == index)
            ++lockViolations_;
    }
}

bool Host::failNewMutex() { return matchFault(Fault::NewMutexNull, -1, "", nullptr); }

}  // namespace qvhost

using qvhost::Host;

// The server functions, resolved by the loaded library from this process.
extern "C" {

int slapi_pblock_get(Slapi_PBlock* pb, int id, void* value) { return Host::current()->pblockGet(pb, id, value); }

int slapi_pblock_set(Slapi_PBlock* pb, int id, void* value) { return Host::current()->pblockSet(pb, id, value); }

void slapi_pblock_destroy(Slapi_PBlock* pb) {
    if (pb == nullptr)
        return;
    Host::current()->traceCall("destroy");
    Host::current()->noteRelease(pb);
    // The free function may already have deleted the entries. The terminating null in the list
    // does no harm to delete.
    if (!pb->resultsFreed)
        for (slapi_entry* e : pb->results)
            delete e;
    delete pb;
}

Slapi_PBlock* slapi_search_internal(const char* base, int scope, const char* filter, LDAPControl** controls,
                                    char** attrs, int attrsonly) {
    Host::current()->traceCall(std::string("search ") + (filter ? filter : ""));
    return Host::current()->searchInternal(base, scope, filter, attrs);
}

Slapi_PBlock* slapi_modify_internal(const char* dn, LDAPMod** mods, LDAPControl** controls, int log_change) {
    Host::current()->traceCall("modify");
    return Host::current()->modifyInternal(dn, mods);
}

// Releases the entries but not the block, which still has to be destroyed. A second call does
// nothing.
void slapi_free_search_results_internal(Slapi_PBlock* pb) {
    Host::current()->traceCall("free");
    if (pb == nullptr || pb->resultsFreed)
        return;
    for (slapi_entry* e : pb->results)
        delete e;
    pb->results.clear();
    pb->ptrs.erase(SLAPI_PLUGIN_INTOP_SEARCH_ENTRIES);
    pb->resultsFreed = true;
}

// Compares the whole type including options, so a search for cn doesn't find cn;lang-en. On -1 the
// caller's pointer is not set.
int slapi_entry_attr_find(const Slapi_Entry* e, const char* type, Slapi_Attr** attr) {
    if (e == nullptr || type == nullptr)
        return -1;
    for (auto& a : e->attrs)
        if (strcasecmp(a.type.c_str(), type) == 0) {
            *attr = const_cast<slapi_attr*>(&a);
            return 0;
        }
    return -1;
}

// Returns 0, which is also the first hint to give to slapi_attr_next_value().
int slapi_attr_first_value(Slapi_Attr* a, Slapi_Value** v) {
    if (a == nullptr || a->values.empty())
        return -1;
    *v = &a->values[0];
    return 0;
}

// The hint is the index of the value handed out last. With two values, hint 0 gives the second and
// returns 1, and hint 1 returns -1.
int slapi_attr_next_value(Slapi_Attr* a, int hint, Slapi_Value** v) {
    if (a == nullptr || hint < 0 || static_cast<size_t>(hint) + 1 >= a->values.size())
        return -1;
    *v = &a->values[static_cast<size_t>(hint) + 1];
    return hint + 1;
}

const struct berval* slapi_value_get_berval(const Slapi_Value* v) {
    if (v == nullptr)
        return nullptr;
    // The berval lives inside the value and is refilled on each call, so the caller must not free
    // it and may use it only as long as the value exists.
    v->bv.bv_len = v->noBytes ? 0 : v->bytes.size();
    v->bv.bv_val = v->noBytes ? nullptr : const_cast<char*>(v->bytes.data());
    return &v->bv;
}

int slapi_attr_type_cmp(const char* t1, const char* t2, int opt) {
    std::string a = t1 ? t1 : "", b = t2 ? t2 : "";
    if (opt == SLAPI_TYPE_CMP_BASE) {
        // Cuts off the options, so cn;lang-en compares equal to cn. Without a semicolon find()
        // gives npos and the whole type is kept.
        a = a.substr(0, a.find(';'));
        b = b.substr(0, b.find(';'));
    }
    return strcasecmp(a.c_str(), b.c_str());
}

// Points into the entry, so it becomes invalid with the entry and must not be freed.
char* slapi_entry_get_dn(const Slapi_Entry* e) { return e ? const_cast<char*>(e->dn.c_str()) : nullptr; }

char* slapi_dn_parent(const char* dn) {
    if (dn == nullptr)
        return nullptr;
    std::string p = qvhost::parentOf(dn);
    // Allocated with strdup(), so the caller owns it and releases it through slapi_ch_free(),
    // which uses the matching free().
    return p.empty() ? nullptr : strdup(p.c_str());
}

char* slapi_dn_normalize(char* dn) {
    if (dn == nullptr)
        return nullptr;
    std::string n = qvhost::normalizeDN(dn);
    std::memcpy(dn, n.c_str(), n.size() + 1);  // never longer than the original
    return dn;
}

// Sends nothing; it records the answer in the block, where runHandler() picks it up after the
// handler returns.
void slapi_send_ldap_result(Slapi_PBlock* pb, int err, char* matched, char* text, int nentries, struct berval** urls) {
    if (pb == nullptr)
        return;
    pb->sends++;
    pb->sentCode = err;
    pb->sentText = text ? text : "";
}

int slapi_log_error(int severity, const char* subsystem, const char* fmt, ...) {
    char buffer[16384];
    va_list ap;
    va_start(ap, fmt);
    // Text longer than 16383 bytes is cut, as one byte is needed for the terminating zero.
    std::vsnprintf(buffer, sizeof buffer, fmt, ap);
    va_end(ap);
    Host::current()->logLine(severity, subsystem, buffer);
    return 0;
}

Slapi_Mutex* slapi_new_mutex(void) {
    // A failed creation takes no index, so the next mutex gets the number this one would have had.
    if (Host::current()->failNewMutex())
        return nullptr;
    auto* m = new slapi_mutex;
    m->index = Host::current()->nextMutexIndex();
    return m;
}

namespace {
// One list per thread, because the order rules concern only what the locking thread already holds.
thread_local std::vector<int> heldMutexes;
}

void slapi_lock_mutex(Slapi_Mutex* mutex) {
    // Checked before waiting for the lock, so a wrong order is counted even if this lock() then
    // never returns.
    Host::current()->noteLocking(mutex->index, heldMutexes);
    mutex->m.lock();
    heldMutexes.push_back(mutex->index);
    Host::current()->traceCall("lock#" + std::to_string(mutex->index));
}

int slapi_unlock_mutex(Slapi_Mutex* mutex) {
    auto it = std::find(heldMutexes.begin(), heldMutexes.end(), mutex->index);
    if (it != heldMutexes.end())
        heldMutexes.erase(it);
    // Traced while the mutex is still held, as is the lock call, so the trace shows locks and
    // unlocks of one mutex in their true order.
    Host::current()->traceCall("unlock#" + std::to_string(mutex->index));
    mutex->m.unlock();
    return 0;
}

int slapi_register_object_extension(const char*, const char* objectname, slapi_extension_constructor_fnptr,
                                    slapi_extension_destructor_fnptr destructor, int* objecttype, int* extensionhandle) {
    // Only extensions of operations are supported. The constructor is not called, so an extension
    // reads as null until it is set.
    if (objectname == nullptr || std::strcmp(objectname, SLAPI_EXT_OPERATION) != 0)
        return -1;
    std::lock_guard<std::mutex> g(qvhost::extensionMutex);
    *objecttype = 1;
    *extensionhandle = static_cast<int>(qvhost::extensionDestructors.size());
    qvhost::extensionDestructors.push_back(destructor);
    return 0;
}

void* slapi_get_object_extension(int, void* object, int extensionhandle) {
    // The object is the block itself, since reading SLAPI_OPERATION hands out the block's own
    // address.
    auto* pb = static_cast<slapi_pblock*>(object);
    auto it = pb->extensions.find(extensionhandle);
    return it == pb->extensions.end() ? nullptr : it->second;
}

void slapi_set_object_extension(int, void* object, int extensionhandle, void* extension) {
    auto* pb = static_cast<slapi_pblock*>(object);
    void* old = slapi_get_object_extension(0, object, extensionhandle);
    slapi_extension_destructor_fnptr d = nullptr;
    {
        std::lock_guard<std::mutex> g(qvhost::extensionMutex);
        // Indexes the list without a range check, so the handle must come from a registration.
        d = qvhost::extensionDestructors[static_cast<size_t>(extensionhandle)];
    }
    if (old != nullptr && d != nullptr)
        d(old, object, nullptr);
    pb->extensions[extensionhandle] = extension;
}

void slapi_ch_free(void** ptr) {
    if (ptr == nullptr)
        return;
    // Setting the pointer to null afterwards makes a second call on the same variable do nothing.
    std::free(*ptr);
    *ptr = nullptr;
}

}  // extern "C"
