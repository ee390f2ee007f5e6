// Reading and rewriting one counter entry's value: the last step of a counted
// change, under the two counter locks.
#include "plugins/branchtally/Branchtally.h"
#include "plugins/branchtally/slapi/InternalErrors.h"
#include "plugins/branchtally/slapi/CounterLocks.h"
#include "plugins/branchtally/slapi/CounterSearch.h"
#include "plugins/branchtally/slapi/MutexGuard.h"
#include "plugins/branchtally/slapi/PluginTexts.h"

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstring>

namespace {

// Times a counter write refused because the value changed is read and tried
// again.
constexpr int kCounterAttempts = 8;

// The first value of the attribute, or null when it is absent or has no text.
const struct berval* firstValue(Slapi_Entry* entry, const char* type) {
    Slapi_Attr* attr = nullptr;
    if (slapi_entry_attr_find(entry, type, &attr) != 0 || attr == nullptr)
        return nullptr;
    Slapi_Value* value = nullptr;
    if (slapi_attr_first_value(attr, &value) == -1 || value == nullptr)
        return nullptr;
    const struct berval* bv = slapi_value_get_berval(value);
    if (bv == nullptr || bv->bv_val == nullptr)
        return nullptr;
    return bv;
}

// Does the entry hold the attribute at all (with or without readable text)?
bool holdsAttribute(Slapi_Entry* entry, const char* type) {
    Slapi_Attr* attr = nullptr;
    return slapi_entry_attr_find(entry, type, &attr) == 0 && attr != nullptr;
}

// Value of a counter text: sign and leading blanks accepted, stops at the
// first non-digit, saturates at the 32-bit limits.
int readCounterText(const char* bytes, size_t length) {
    size_t i = 0;
    while (i < length && std::isspace(static_cast<unsigned char>(bytes[i])))
        ++i;
    bool negative = false;
    if (i < length && (bytes[i] == '+' || bytes[i] == '-'))
        negative = bytes[i++] == '-';
    long long value = 0;
    for (; i < length && std::isdigit(static_cast<unsigned char>(bytes[i])); ++i) {
        value = value * 10 + (bytes[i] - '0');
        if (value > static_cast<long long>(INT_MAX) + 1)
            break;  // saturated either way
    }
    if (negative)
        value = -value;
    if (value > INT_MAX)
        return INT_MAX;
    if (value < INT_MIN)
        return INT_MIN;
    return static_cast<int>(value);
}

// A stored value the server can match for deletion: an optional sign and
// digits, nothing else.
bool isNumber(const struct berval* bv) {
    size_t i = 0;
    if (i < bv->bv_len && (bv->bv_val[i] == '+' || bv->bv_val[i] == '-'))
        ++i;
    if (i == bv->bv_len)
        return false;
    for (; i < bv->bv_len; ++i)
        if (!std::isdigit(static_cast<unsigned char>(bv->bv_val[i])))
            return false;
    return true;
}

// Writes `text` in place of `old` (the value read; null when the attribute
// was missing). Deleting the value read makes the server refuse the write if
// someone changed it since. The server's result, or -1 when it gives none.
int compareAndSet(const char* dn, const char* counterAttribute, bool present, const struct berval* old, char* text) {
    struct berval fresh = {std::strlen(text), text};
    struct berval* freshValues[] = {&fresh, nullptr};
    struct berval oldCopy = {0, nullptr};
    struct berval* oldValues[] = {&oldCopy, nullptr};
    LDAPMod remove;
    LDAPMod add;
    add.mod_op = LDAP_MOD_ADD | LDAP_MOD_BVALUES;
    add.mod_type = const_cast<char*>(counterAttribute);
    add.mod_bvalues = freshValues;
    LDAPMod* mods[] = {&add, nullptr, nullptr};
    if (old != nullptr && isNumber(old)) {
        oldCopy = *old;
        remove.mod_op = LDAP_MOD_DELETE | LDAP_MOD_BVALUES;
        remove.mod_type = const_cast<char*>(counterAttribute);
        remove.mod_bvalues = oldValues;
        mods[0] = &remove;
        mods[1] = &add;
    } else if (present) {
        // A value that is no number cannot be matched for deletion by an
        // integer attribute: it is overwritten.
        add.mod_op = LDAP_MOD_REPLACE | LDAP_MOD_BVALUES;
    }
    Slapi_PBlock* block = slapi_modify_internal(dn, mods, nullptr, 1);
    int result = -1;
    if (block != nullptr && slapi_pblock_get(block, SLAPI_PLUGIN_INTOP_RESULT, &result) != 0)
        result = -1;
    if (block != nullptr)
        slapi_pblock_destroy(block);
    return result;
}

// Refusals that mean the value changed after it was read: the value to
// delete is gone, or the attribute appeared meanwhile.
bool changedMeanwhile(int result) {
    return result == LDAP_NO_SUCH_ATTRIBUTE || result == LDAP_TYPE_OR_VALUE_EXISTS ||
           result == LDAP_CONSTRAINT_VIOLATION;
}

void logGone(const char* dn) {
    slapi_log_error(SLAPI_LOG_PLUGIN, BT_LOG_HANDLERS, "counter entry %s is gone, not updated\n", dn);
}

// Reads the counter entry again; the block (caller's) holds the entry, null
// when the entry is gone or the search failed (*r says which).
Slapi_PBlock* reread(const char* dn, const char* counterAttribute, Slapi_Entry** entry, int* r) {
    char filter[] = "objectclass=*";
    char* attributes[] = {const_cast<char*>(counterAttribute), nullptr};
    Slapi_PBlock* block = slapi_search_internal(dn, LDAP_SCOPE_BASE, filter, nullptr, attributes, 0);
    int result = 0;
    Slapi_Entry** entries = nullptr;
    *entry = nullptr;
    *r = 0;
    if (block == nullptr) {
        *r = op_error(branchtally::kErrSearchNoBlock);
        return nullptr;
    }
    if (slapi_pblock_get(block, SLAPI_PLUGIN_INTOP_RESULT, &result) != 0)
        *r = op_error(branchtally::kErrSearchResultUnreadable);
    else if (result != 0 && result != LDAP_NO_SUCH_OBJECT)
        *r = op_error(branchtally::kErrSearchFailed);
    else if (result == 0 && slapi_pblock_get(block, SLAPI_PLUGIN_INTOP_SEARCH_ENTRIES, &entries) != 0)
        *r = op_error(branchtally::kErrSearchEntriesUnreadable);
    else if (entries != nullptr && entries[0] != nullptr)
        *entry = entries[0];
    if (*entry == nullptr) {
        branchtally::releaseSearch(block);
        return nullptr;
    }
    return block;
}

// Writes the counter text and checks the internal modify's result.
int writeCounter(Slapi_Entry* entry, const char* counterAttribute, int value) {
    char text[16];
    std::snprintf(text, sizeof text, "%d", value);
    char* values[] = {text, nullptr};
    LDAPMod mod;
    mod.mod_op = LDAP_MOD_REPLACE;
    mod.mod_type = const_cast<char*>(counterAttribute);
    mod.mod_values = values;
    LDAPMod* mods[] = {&mod, nullptr};
    Slapi_PBlock* block = slapi_modify_internal(slapi_entry_get_dn(entry), mods, nullptr, 1);
    int result = 0;
    int r = 0;
    if (block == nullptr || slapi_pblock_get(block, SLAPI_PLUGIN_INTOP_RESULT, &result) != 0)
        r = op_error(branchtally::kErrModifyResultUnreadable);
    else if (result != 0)
        r = op_error(branchtally::kErrModifyFailed);
    if (block != nullptr)
        slapi_pblock_destroy(block);
    return r;
}

}  // namespace

extern "C" int updateCounter(Slapi_Entry* entry, const char* counterAttribute, int increment) {
    branchtally::MutexGuard guard(branchtally::counterLock);
    const char* dn = slapi_entry_get_dn(entry);
    Slapi_PBlock* again = nullptr;  // holds the latest re-read entry
    int r = 0;
    for (int attempt = 1;; ++attempt) {
        const struct berval* old = firstValue(entry, counterAttribute);
        long long value = increment;
        if (old != nullptr)
            value = static_cast<long long>(readCounterText(old->bv_val, old->bv_len)) + increment;
        if (value < 0)
            value = 0;
        // A full counter stays full rather than wrapping.
        if (value > INT_MAX)
            value = INT_MAX;
        int written = static_cast<int>(value);
        char text[16];
        std::snprintf(text, sizeof text, "%d", written);
        int result = compareAndSet(dn, counterAttribute, holdsAttribute(entry, counterAttribute), old, text);
        if (result == 0) {
            slapi_log_error(SLAPI_LOG_PLUGIN, BT_LOG_UTILS, "adjusted %s in %s by %d to %d\n", counterAttribute, dn,
                            increment, written);
            break;
        }
        if (result < 0) {
            r = op_error(branchtally::kErrModifyResultUnreadable);
            break;
        }
        if (result == LDAP_NO_SUCH_OBJECT) {
            logGone(dn);
            break;
        }
        if (!changedMeanwhile(result) || attempt == kCounterAttempts) {
            r = op_error(branchtally::kErrModifyFailed);
            break;
        }
        // Someone wrote the value since it was read: read it again and retry.
        Slapi_Entry* fresh = nullptr;
        Slapi_PBlock* block = reread(dn, counterAttribute, &fresh, &r);
        if (block == nullptr) {
            if (r == 0)
                logGone(dn);
            break;
        }
        branchtally::releaseSearch(again);
        again = block;
        entry = fresh;
        dn = slapi_entry_get_dn(entry);
    }
    branchtally::releaseSearch(again);
    return r;
}

extern "C" int updateCounterByDN(const char* dn, const char* counterAttribute, int increment) {
    Slapi_PBlock* block = nullptr;
    int r = 0;
    {
        branchtally::MutexGuard guard(branchtally::counterDNLock);
        char filter[] = "objectclass=*";
        char* attributes[] = {const_cast<char*>(counterAttribute), nullptr};
        block = slapi_search_internal(dn, LDAP_SCOPE_BASE, filter, nullptr, attributes, 0);
        int result = 0;
        Slapi_Entry** entries = nullptr;
        if (block == nullptr)
            r = op_error(branchtally::kErrSearchNoBlock);
        else if (slapi_pblock_get(block, SLAPI_PLUGIN_INTOP_RESULT, &result) != 0)
            r = op_error(branchtally::kErrSearchResultUnreadable);
        // An entry removed since the walk saw it leaves nothing to count.
        else if (result == LDAP_NO_SUCH_OBJECT)
            logGone(dn);
        else if (result != 0)
            r = op_error(branchtally::kErrSearchFailed);
        else if (slapi_pblock_get(block, SLAPI_PLUGIN_INTOP_SEARCH_ENTRIES, &entries) != 0)
            r = op_error(branchtally::kErrSearchEntriesUnreadable);
        else if (entries != nullptr && entries[0] != nullptr)
            r = updateCounter(entries[0], counterAttribute, increment);
        else
            logGone(dn);
    }
    // The block is ours alone: it need not be released under the lock.
    branchtally::releaseSearch(block);
    return r;
}

extern "C" int setCounter(Slapi_Entry* entry, const char* counterAttribute, int value) {
    return writeCounter(entry, counterAttribute, value);
}
