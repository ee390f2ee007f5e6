// Reads and counter writes through the server's internal operations. Every
// block an internal operation returns is released before the call returns.
#include "plugins/branchtally/slapi/SlapiHost.h"

#include "plugins/branchtally/Branchtally.h"
#include "plugins/branchtally/slapi/CounterSearch.h"
#include "plugins/branchtally/slapi/InternalErrors.h"
#include "plugins/branchtally/slapi/OperationResult.h"
#include "plugins/branchtally/slapi/PluginTexts.h"

#include <strings.h>

#include <cctype>
#include <cstdlib>
#include <string>

namespace branchtally::slapi {

namespace {

// Internal reads see referral objects (and glue) as plain entries.
LDAPControl manageDsaIt = {const_cast<char*>(BT_MANAGEDSAIT_OID), {0, nullptr}, 0};
// The closing null ends the list. The control is marked non-critical, so by the LDAP rules a
// server that does not support it runs the read without it. The three searches below share this
// one array.
LDAPControl* readControls[] = {&manageDsaIt, nullptr};

// A search's result code and entries; false (logged) when the host gives
// neither. The block stays the caller's.
bool searchOutcome(Slapi_PBlock* block, int* result, Slapi_Entry*** entries) {
    *entries = nullptr;
    if (block == nullptr) {
        op_error(kErrSearchNoBlock);
        return false;
    }
    if (slapi_pblock_get(block, SLAPI_PLUGIN_INTOP_RESULT, result) != 0) {
        op_error(kErrSearchResultUnreadable);
        return false;
    }
    // Entries are fetched only for result 0. Any other code still returns true with entries left
    // null, so a caller must look at the result before it touches the entries.
    if (*result == 0 && slapi_pblock_get(block, SLAPI_PLUGIN_INTOP_SEARCH_ENTRIES, entries) != 0) {
        op_error(kErrSearchEntriesUnreadable);
        return false;
    }
    return true;
}

// The first value of the attribute as text; false when absent.
bool firstValue(Slapi_Entry* entry, const std::string& type, std::string* out) {
    Slapi_Attr* attr = nullptr;
    if (slapi_entry_attr_find(entry, type.c_str(), &attr) != 0 || attr == nullptr)
        return false;
    Slapi_Value* value = nullptr;
    // An attribute without a value is treated like an absent one. A value without bytes is
    // different: it gives true and an empty text.
    if (slapi_attr_first_value(attr, &value) == -1 || value == nullptr)
        return false;
    const struct berval* bv = slapi_value_get_berval(value);
    if (bv == nullptr || bv->bv_val == nullptr)
        out->clear();
    else
        out->assign(bv->bv_val, bv->bv_len);
    return true;
}

// An optional sign followed by at least one digit, and nothing else: "-7" and "+12" pass, while
// "", "-" and "12 " do not. The size is not checked, so a number too long for 64 bits passes too.
bool isNumber(const std::string& text) {
    std::size_t i = (!text.empty() && (text[0] == '-' || text[0] == '+')) ? 1 : 0;
    if (i == text.size())
        return false;
    for (; i < text.size(); ++i)
        if (!std::isdigit(static_cast<unsigned char>(text[i])))
            return false;
    return true;
}

// One internal modify of the counter attribute; the server's result, -1
// when it gives none (logged).
int modifyCounter(const std::string& dn, const std::string& attribute, int op, std::int64_t value) {
    // The number travels as decimal text, so a delta of -3 is sent as "-3". The text, the berval
    // and the arrays live on this stack frame and are only borrowed by the call, which has to
    // finish before they go.
    std::string text = std::to_string(value);
    struct berval bv = {text.size(), text.data()};
    struct berval* values[] = {&bv, nullptr};
    LDAPMod mod;
    // The flag tells the server to read the values from mod_bvalues, as length-counted data, and
    // not as plain strings.
    mod.mod_op = op | LDAP_MOD_BVALUES;
    mod.mod_type = const_cast<char*>(attribute.c_str());
    mod.mod_bvalues = values;
    LDAPMod* mods[] = {&mod, nullptr};
    Slapi_PBlock* block = slapi_modify_internal(dn.c_str(), mods, nullptr, 1);
    // Server codes are 0 or above, so -1 stays free for "no answer". Callers log a failed modify
    // only for results above 0, because this case is logged here.
    int result = -1;
    if (block == nullptr || slapi_pblock_get(block, SLAPI_PLUGIN_INTOP_RESULT, &result) != 0) {
        op_error(kErrModifyResultUnreadable);
        result = -1;
    }
    if (block != nullptr)
        slapi_pblock_destroy(block);
    return result;
}

// Does the stored counter hold something other than a number?
bool holdsNonNumber(const std::string& dn, const std::string& attribute) {
    char filter[] = "(objectclass=*)";
    char* attributes[] = {const_cast<char*>(attribute.c_str()), nullptr};
    Slapi_PBlock* block = slapi_search_internal(dn.c_str(), LDAP_SCOPE_BASE, filter, readControls, attributes, 0);
    int result = 0;
    Slapi_Entry** entries = nullptr;
    bool other = false;
    std::string text;
    // True needs proof: a failed search, a missing entry or a missing attribute all give false, so
    // the caller replaces a value only after reading one that is no number. An empty value counts
    // as no number.
    if (searchOutcome(block, &result, &entries) && result == 0 && entries != nullptr && entries[0] != nullptr)
        other = firstValue(entries[0], attribute, &text) && !isNumber(text);
    releaseSearch(block);
    return other;
}

}  // namespace

// Works only on the entry passed in, without a search, so an entry being added can be judged
// before it is stored. A null entry gives the default state.
core::EntryState SlapiHost::stateOfEntry(const core::Settings& s, Slapi_Entry* entry) const {
    core::EntryState state;
    if (entry == nullptr)
        return state;
    state.exists = true;
    // Counted: the class itself. A counter entry: the class or a subclass, as
    // the server's filter on objectClass matches it.
    state.counted = entryHasObjectClass(nullptr, entry, s.requiredObjectClass.c_str()) != 0;
    state.counter = entryHasObjectClass(nullptr, entry, s.counterObjectClass.c_str()) != 0;
    // Runs only while no match has been found, and stops at the first subclass that fits.
    for (std::size_t i = 0; !state.counter && i < counterClasses.size(); ++i)
        state.counter = entryHasObjectClass(nullptr, entry, counterClasses[i].c_str()) != 0;
    Slapi_Attr* attr = nullptr;
    // Records only that the attribute is present; its value may still be something other than a
    // number.
    state.holdsCount = slapi_entry_attr_find(entry, s.counterAttribute.c_str(), &attr) == 0 && attr != nullptr;
    return state;
}

// An entry that does not exist is an answer, not a failure: the result is ok and the state stays
// at its defaults.
core::HostResult SlapiHost::readState(const core::Settings& s, const std::string& dn, core::EntryState* out) {
    *out = core::EntryState();
    char filter[] = "(objectclass=*)";
    char objectclass[] = "objectclass";
    char subordinates[] = "hasSubordinates";
    char* attributes[] = {objectclass, const_cast<char*>(s.counterAttribute.c_str()), subordinates, nullptr};
    Slapi_PBlock* block = slapi_search_internal(dn.c_str(), LDAP_SCOPE_BASE, filter, readControls, attributes, 0);
    int result = 0;
    Slapi_Entry** entries = nullptr;
    core::HostResult r = core::HostResult::ok;
    if (!searchOutcome(block, &result, &entries)) {
        r = core::HostResult::failed;
    } else if (result == 0 && entries != nullptr && entries[0] != nullptr) {
        *out = stateOfEntry(s, entries[0]);
        // A server that says the entry is a leaf spares a move its subtree count.
        std::string leaf;
        // Only an explicit FALSE clears the flag. If the server omits the attribute, the flag
        // keeps its default.
        if (firstValue(entries[0], "hasSubordinates", &leaf) && strcasecmp(leaf.c_str(), "FALSE") == 0)
            out->mayHaveChildren = false;
    } else if (result != 0 && result != LDAP_NO_SUCH_OBJECT) {
        op_error(kErrSearchFailed);
        r = core::HostResult::failed;
    }
    releaseSearch(block);
    return r;
}

// Counts the entries of the class below dn, leaving out dn itself: a base of that class with two
// such children gives 2.
core::HostResult SlapiHost::countBelow(const core::Settings& s, const std::string& dn, std::int64_t* out) {
    *out = 0;
    // The filter also matches subclasses; an entry counts by the class itself.
    std::string filter = "(objectclass=" + s.requiredObjectClass + ")";
    char objectclass[] = "objectclass";
    char* attributes[] = {objectclass, nullptr};
    Slapi_PBlock* block =
        slapi_search_internal(dn.c_str(), LDAP_SCOPE_SUBTREE, filter.c_str(), readControls, attributes, 0);
    int result = 0;
    Slapi_Entry** entries = nullptr;
    core::HostResult r = core::HostResult::ok;
    if (!searchOutcome(block, &result, &entries)) {
        r = core::HostResult::failed;
    } else if (result == 0) {
        for (Slapi_Entry** e = entries; e != nullptr && *e != nullptr; ++e) {
            if (entryHasObjectClass(nullptr, *e, s.requiredObjectClass.c_str()) == 0)
                continue;
            char* edn = slapi_entry_get_dn(*e);
            char* normalized = normalizedCopy(edn);
            // The subtree search returns the base as well. It is recognised by exact text
            // comparison, so dn must already be in the form normalizedCopy produces, or the base
            // would be counted.
            if (normalized == nullptr || dn != normalized)
                ++*out;
            std::free(normalized);
        }
    } else if (result != LDAP_NO_SUCH_OBJECT) {
        // Any other code, such as an exceeded size limit, fails the whole count, so a partial
        // number is never reported. A missing base is ok with 0.
        op_error(kErrSearchFailed);
        r = core::HostResult::failed;
    }
    releaseSearch(block);
    return r;
}

// Tries an increment first and falls back by result code. With delta 3, an absent counter is
// seeded with 3. If another writer has just seeded 5, the add is refused and the second round
// increments it to 8. A stored "abc" becomes 3.
core::HostResult SlapiHost::applyDelta(const core::Settings& s, const std::string& dn, std::int64_t delta) {
    const std::string& attribute = s.counterAttribute;
    for (int attempt = 0; attempt < 2; ++attempt) {
        int result = modifyCounter(dn, attribute, LDAP_MOD_INCREMENT, delta);
        if (result == 0)
            return core::HostResult::ok;
        // With the entry gone there is no counter left to keep right, so the caller is told ok.
        if (result == LDAP_NO_SUCH_OBJECT) {
            log(core::LogKind::routine, core::LogSource::handlers, "counter entry " + dn + " is gone, not updated");
            return core::HostResult::ok;
        }
        if (result == LDAP_NO_SUCH_ATTRIBUTE) {
            // An absent counter counts as 0: seed it. Only one write per
            // counter runs at a time, so a refusal here is someone else's add.
            int seeded = modifyCounter(dn, attribute, LDAP_MOD_ADD, delta);
            if (seeded == 0)
                return core::HostResult::ok;
            if (seeded == LDAP_TYPE_OR_VALUE_EXISTS || seeded == LDAP_CONSTRAINT_VIOLATION)
                continue;
            // From here the refused add is what gets reported, not the missing attribute that led
            // to it.
            result = seeded;
        } else if (result > 0 && holdsNonNumber(dn, attribute)) {
            // A value that is no number counts as 0 and is replaced.
            if (modifyCounter(dn, attribute, LDAP_MOD_REPLACE, delta) == 0)
                return core::HostResult::ok;
        }
        // A result of -1 was already logged by modifyCounter.
        if (result > 0)
            op_error(kErrModifyFailed);
        log(core::LogKind::failure, core::LogSource::utils,
            "could not add " + std::to_string(delta) + " to " + attribute + " in " + dn + ": result " +
                std::to_string(result));
        return core::HostResult::failed;
    }
    // Reached only when both rounds found the counter absent and both adds were refused because a
    // value was there.
    return core::HostResult::failed;
}

// Writes an absolute value and drops the old one, whatever it held. An LDAP replace also creates a
// missing attribute, so no seeding is needed here.
core::HostResult SlapiHost::setCount(const core::Settings& s, const std::string& dn, std::int64_t value) {
    int result = modifyCounter(dn, s.counterAttribute, LDAP_MOD_REPLACE, value);
    if (result == 0 || result == LDAP_NO_SUCH_OBJECT)
        return core::HostResult::ok;
    if (result > 0)
        op_error(kErrModifyFailed);
    return core::HostResult::failed;
}

// Only routine lines depend on verbose; other kinds are written regardless.
void SlapiHost::log(core::LogKind kind, core::LogSource source, const std::string& line) {
    if (kind == core::LogKind::routine && !verbose)
        return;
    const char* subsystem = source == core::LogSource::utils ? BT_LOG_UTILS : BT_LOG_HANDLERS;
    // The line is passed as an argument, not as the format, since a DN in it may contain percent
    // signs.
    slapi_log_error(SLAPI_LOG_PLUGIN, subsystem, "%s\n", line.c_str());
}

}  // namespace branchtally::slapi
