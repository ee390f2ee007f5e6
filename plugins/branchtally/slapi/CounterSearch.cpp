// Base-scope internal searches: is an entry a counter entry, does it hold an
// attribute.
#include "plugins/branchtally/Branchtally.h"
#include "plugins/branchtally/slapi/InternalErrors.h"
#include "plugins/branchtally/slapi/CounterSearch.h"

#include <cstdio>

namespace {

// Fills `filter` from a one-value format; false when it would not fit.
bool formatFilter(char (&filter)[BT_FILTER_BUFFER], const char* format, const char* value) {
    int n = std::snprintf(filter, sizeof filter, format, value);
    // snprintf returns the length the whole text needs, without its final zero: 1023 still fits,
    // 1024 means the filter was cut short. A negative return is a formatting error.
    return n >= 0 && static_cast<size_t>(n) < sizeof filter;
}

// The block when its search found an entry; otherwise it is released and null.
Slapi_PBlock* keepIfFound(Slapi_PBlock* block) {
    Slapi_Entry** entries = nullptr;
    // When the entries cannot be read, the error is logged and the block still goes back
    // unreleased. A non-null result therefore does not prove that an entry was found.
    if (slapi_pblock_get(block, SLAPI_PLUGIN_INTOP_SEARCH_ENTRIES, &entries) != 0) {
        op_error(branchtally::kErrSearchEntriesUnreadable);
        return block;
    }
    if (entries != nullptr && entries[0] != nullptr)
        return block;
    branchtally::releaseSearch(block);
    return nullptr;
}

}  // namespace

namespace branchtally {

void releaseSearch(Slapi_PBlock* block) {
    if (block == nullptr)
        return;
    // The results are reached through the block, so they must be freed before the block is
    // destroyed.
    slapi_free_search_results_internal(block);
    slapi_pblock_destroy(block);
}

bool classFitsFilter(const char* objectClass) {
    char filter[BT_FILTER_BUFFER];
    // Uses the same format and buffer size as dnHasObjectClass, so a class that passes here cannot
    // fail there as too long. "objectclass=" takes 12 of the 1023 characters, which leaves 1011
    // for the name.
    return formatFilter(filter, "objectclass=%s", objectClass);
}

}  // namespace branchtally

extern "C" Slapi_PBlock* readPblockAndEntry(const char* dn, const char* filter, char** attributes) {
    // With base scope only the entry at dn is a candidate, and it comes back only if it matches
    // the filter, so the search itself is the test.
    Slapi_PBlock* block = slapi_search_internal(dn, LDAP_SCOPE_BASE, filter, nullptr, attributes, 0);
    if (block == nullptr) {
        op_error(branchtally::kErrSearchNoBlock);
        return nullptr;
    }
    int result = 0;
    // A bad or unreadable result is only logged; the block is returned all the same, and the
    // caller has to look at its entries and release it.
    if (slapi_pblock_get(block, SLAPI_PLUGIN_INTOP_RESULT, &result) != 0)
        op_error(branchtally::kErrSearchResultUnreadable);
    else if (result != 0)
        op_error(branchtally::kErrSearchFailed);
    return block;
}

extern "C" Slapi_PBlock* dnHasObjectClass(const char* dn, const char* objectClass) {
    char filter[BT_FILTER_BUFFER];
    if (!formatFilter(filter, "objectclass=%s", objectClass)) {
        op_error(branchtally::kErrFilterTooLong);
        return nullptr;
    }
    char objectclassName[] = "objectclass";
    char* attributes[] = {objectclassName, nullptr};
    Slapi_PBlock* block = readPblockAndEntry(dn, filter, attributes);
    if (block == nullptr)
        return nullptr;
    // Only the entry list decides here: a search that failed without returning entries ends as
    // null, like an entry of another class.
    return keepIfFound(block);
}

extern "C" Slapi_PBlock* dnHasAttribute(const char* dn, const char* attribute) {
    char filter[BT_FILTER_BUFFER];
    // A presence filter: it matches when the attribute has a value, whatever that is. The name may
    // have up to 1021 characters beside "=*".
    if (!formatFilter(filter, "%s=*", attribute)) {
        op_error(branchtally::kErrFilterTooLong);
        return nullptr;
    }
    char* attributes[] = {const_cast<char*>(attribute), nullptr};
    Slapi_PBlock* block = slapi_search_internal(dn, LDAP_SCOPE_BASE, filter, nullptr, attributes, 0);
    if (block == nullptr) {
        op_error(branchtally::kErrSearchNoBlock);
        return nullptr;
    }
    // unlike the counter search, a failed search hands back its block unread
    int result = 0;
    if (slapi_pblock_get(block, SLAPI_PLUGIN_INTOP_RESULT, &result) != 0) {
        op_error(branchtally::kErrSearchResultUnreadable);
        return block;
    }
    if (result != 0) {
        op_error(branchtally::kErrSearchFailed);
        return block;
    }
    return keepIfFound(block);
}
