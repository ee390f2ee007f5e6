// Walking the ancestors of a DN and adjusting the counter of each one that is
// a counter entry: every ancestor for an add or a delete, and for a subtree
// moved to a new superior the ancestors it leaves (which give up its counted
// entries) and those it joins (which gain them).
#include "plugins/branchtally/AncestorWalk.h"
#include "plugins/branchtally/Branchtally.h"
#include "plugins/branchtally/CounterSearch.h"
#include "plugins/branchtally/OperationResult.h"
#include "plugins/branchtally/PluginTexts.h"

#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace {

// Adds `amount` to the counter of dn when dn is a counter entry. 1 when the
// update failed; an entry that is no counter entry is no failure.
[[nodiscard]] int adjustIfCounter(const char* dn, const char* counterAttribute, const char* counterObjectClass,
                                  int amount) {
    Slapi_PBlock* block = dnHasObjectClass(dn, counterObjectClass);
    if (block == nullptr)
        return 0;
    int result = 0;
    Slapi_Entry** entries = nullptr;
    if (slapi_pblock_get(block, SLAPI_PLUGIN_INTOP_SEARCH_ENTRIES, &entries) == 0 && entries != nullptr &&
        entries[0] != nullptr && updateCounterByDN(dn, counterAttribute, amount) != 0)
        result = 1;
    branchtally::releaseSearch(block);
    return result;
}

// The normalised parent (ours, free with std::free), null above the top.
char* parentOf(const char* dn) {
    char* parent = slapi_dn_parent(dn);
    if (parent == nullptr)
        return nullptr;
    char* normalized = branchtally::normalizedCopy(parent);
    void* p = parent;
    slapi_ch_free(&p);
    return normalized;
}

// True when `ancestor` is `dn` or one of its ancestors (both normalised).
bool isAncestorOrSelf(const char* ancestor, const char* dn) {
    if (strcasecmp(ancestor, dn) == 0)
        return true;
    for (char* p = parentOf(dn); p != nullptr;) {
        bool same = strcasecmp(ancestor, p) == 0;
        char* next = same ? nullptr : parentOf(p);
        std::free(p);
        if (same)
            return true;
        p = next;
    }
    return false;
}

// Adds `amount` to every counter entry from `from` upwards that is not also
// above `other` (both normalised). 1 when an update failed.
[[nodiscard]] int adjustAbove(const char* from, const char* other, const char* counterAttribute,
                              const char* counterObjectClass, int amount) {
    int result = 0;
    char* dn = strdup(from);
    if (dn == nullptr)
        return op_error(52);
    while (dn != nullptr && !isAncestorOrSelf(dn, other)) {
        if (adjustIfCounter(dn, counterAttribute, counterObjectClass, amount) != 0)
            result = 1;
        char* parent = parentOf(dn);
        std::free(dn);
        dn = parent;
    }
    std::free(dn);
    return result;
}

}  // namespace

namespace branchtally {

int findCountersAndUpdate(const char* startDN, const char* counterAttribute, const char* counterObjectClass,
                          int increment) {
    slapi_log_error(SLAPI_LOG_PLUGIN, BT_LOG_HANDLERS,
                    "findCountersAndUpdate startDN=%s counterObjectClass=%s counterAttrName=%s increment=%d\n", startDN,
                    counterObjectClass, counterAttribute, increment);
    // A class that cannot be searched for would silently count nothing.
    if (!classFitsFilter(counterObjectClass))
        return op_error(BT_ERR_FILTER_TOO_LONG);
    int result = 0;
    char* dn = slapi_dn_parent(startDN);
    while (dn != nullptr) {
        if (adjustIfCounter(dn, counterAttribute, counterObjectClass, increment) != 0)
            result = 1;
        char* parent = slapi_dn_parent(dn);
        void* p = dn;
        slapi_ch_free(&p);
        dn = parent;
    }
    return result;
}

int moveCounters(const char* oldDN, const char* newSuperior, const char* counterAttribute,
                 const char* counterObjectClass, int counted) {
    slapi_log_error(SLAPI_LOG_PLUGIN, BT_LOG_HANDLERS, "moveCounters from=%s to=%s counted=%d\n", oldDN, newSuperior,
                    counted);
    if (!classFitsFilter(counterObjectClass))
        return op_error(BT_ERR_FILTER_TOO_LONG);
    char* oldParent = parentOf(oldDN);
    char* newParent = normalizedCopy(newSuperior);
    int result = 0;
    if (oldParent == nullptr || newParent == nullptr) {
        result = op_error(52);
    } else {
        result |= adjustAbove(oldParent, newParent, counterAttribute, counterObjectClass, -counted);
        result |= adjustAbove(newParent, oldParent, counterAttribute, counterObjectClass, counted);
    }
    std::free(oldParent);
    std::free(newParent);
    return result;
}

}  // namespace branchtally
