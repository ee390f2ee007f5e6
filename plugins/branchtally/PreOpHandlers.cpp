// Before a delete, modify or modrdn: keep what the handler after it needs and
// the host may not give, in the capture table.
#include "plugins/branchtally/Branchtally.h"
#include "plugins/branchtally/CaptureTable.h"
#include "plugins/branchtally/CounterSearch.h"
#include "plugins/branchtally/ObjectClass.h"
#include "plugins/branchtally/OperationResult.h"
#include "plugins/branchtally/PluginTexts.h"

#include <cstdio>
#include <cstdlib>
#include <strings.h>

namespace {

// Hands the capture over; on failure it is released here.
void keep(Slapi_PBlock* pb, branchtally::Capture* c) {
    if (!branchtally::keepCapture(pb, c)) {
        slapi_log_error(SLAPI_LOG_PLUGIN, BT_LOG_HANDLERS, "PREOP could not keep the entry before the operation\n");
        branchtally::freeCapture(c);
    }
}

// Nothing is kept for operations that replication applies.
bool replicated(Slapi_PBlock* pb) {
    int flag = 0;
    return branchtally::readIntItem(pb, SLAPI_IS_REPLICATED_OPERATION, &flag) && flag != 0;
}

const char* targetOf(Slapi_PBlock* pb) {
    char* dn = nullptr;
    if (slapi_pblock_get(pb, SLAPI_TARGET_DN, &dn) != 0 || dn == nullptr) {
        op_error(52);
        return nullptr;
    }
    return dn;
}

// The internal search's entries when it succeeded; a missing base (the
// operation itself will fail) is no error. The block stays the caller's.
Slapi_Entry** searchEntries(Slapi_PBlock* block) {
    int result = 0;
    Slapi_Entry** entries = nullptr;
    if (block == nullptr) {
        op_error(20);
        return nullptr;
    }
    if (slapi_pblock_get(block, SLAPI_PLUGIN_INTOP_RESULT, &result) != 0) {
        op_error(21);
        return nullptr;
    }
    if (result != 0) {
        if (result != LDAP_NO_SUCH_OBJECT)
            op_error(22);
        return nullptr;
    }
    if (slapi_pblock_get(block, SLAPI_PLUGIN_INTOP_SEARCH_ENTRIES, &entries) != 0) {
        op_error(23);
        return nullptr;
    }
    return entries;
}

// Reads the target's object classes, as the entry before the operation.
void captureEntry(Slapi_PBlock* pb) {
    // A host that calls twice must not make the first capture leak.
    branchtally::releaseCapture(pb);
    if (replicated(pb))
        return;
    const char* dn = targetOf(pb);
    if (dn == nullptr)
        return;
    char filter[] = "(objectclass=*)";
    char objectclassName[] = "objectclass";
    char* attributes[] = {objectclassName, nullptr};
    Slapi_PBlock* block = slapi_search_internal(dn, LDAP_SCOPE_BASE, filter, nullptr, attributes, 0);
    Slapi_Entry** entries = searchEntries(block);
    if (entries == nullptr || entries[0] == nullptr) {
        branchtally::releaseSearch(block);
        return;
    }
    auto* c = static_cast<branchtally::Capture*>(std::calloc(1, sizeof(branchtally::Capture)));
    if (c == nullptr) {
        branchtally::releaseSearch(block);
        return;
    }
    c->search = block;
    c->entry = entries[0];
    keep(pb, c);
}

// Does the request change object classes? Other modifies need no entry.
bool touchesObjectClass(Slapi_PBlock* pb) {
    LDAPMod** mods = nullptr;
    if (slapi_pblock_get(pb, SLAPI_MODIFY_MODS, &mods) != 0)
        return true;  // cannot tell: keep it
    return branchtally::firstObjectClassMod(mods) != nullptr;
}

bool sameDN(const char* a, const char* b) {
    char* x = branchtally::normalizedCopy(a);
    char* y = branchtally::normalizedCopy(b);
    bool same = x != nullptr && y != nullptr && strcasecmp(x, y) == 0;
    std::free(x);
    std::free(y);
    return same;
}

// True when the request names a new superior other than the current parent.
// A host that does not say counts as a possible move.
bool mayMove(Slapi_PBlock* pb, const char* dn) {
    char* newSuperior = nullptr;
    if (slapi_pblock_get(pb, SLAPI_MODRDN_NEWSUPERIOR, &newSuperior) != 0)
        return true;
    if (newSuperior == nullptr)
        return false;
    char* parent = slapi_dn_parent(dn);
    bool moves = parent == nullptr || !sameDN(parent, newSuperior);
    void* p = parent;
    slapi_ch_free(&p);
    return moves;
}

}  // namespace

extern "C" int preop_delete(Slapi_PBlock* pb) {
    captureEntry(pb);
    return 0;
}

extern "C" int preop_modify(Slapi_PBlock* pb) {
    // A block that served an operation whose handler after it never ran must
    // not hand its entry to this one.
    branchtally::releaseCapture(pb);
    if (touchesObjectClass(pb))
        captureEntry(pb);
    return 0;
}

// Counts the counted entries of the subtree that may move. The operation
// goes on whatever happens here.
extern "C" int preop_modrdn(Slapi_PBlock* pb) {
    branchtally::releaseCapture(pb);
    if (replicated(pb))
        return 0;
    char* counterAttribute = nullptr;
    char* counterObjectClass = nullptr;
    char* requiredObjectClass = nullptr;
    if (parsePluginArgs(pb, &counterAttribute, &counterObjectClass, &requiredObjectClass) != 0)
        return 0;
    const char* dn = targetOf(pb);
    if (dn == nullptr || !mayMove(pb, dn))
        return 0;
    char filter[BT_FILTER_BUFFER];
    int n = std::snprintf(filter, sizeof filter, "(objectclass=%s)", requiredObjectClass);
    if (n < 0 || static_cast<size_t>(n) >= sizeof filter) {
        op_error(BT_ERR_FILTER_TOO_LONG);
        return 0;
    }
    char noAttributes[] = "1.1";
    char* attributes[] = {noAttributes, nullptr};
    Slapi_PBlock* block = slapi_search_internal(dn, LDAP_SCOPE_SUBTREE, filter, nullptr, attributes, 0);
    Slapi_Entry** entries = searchEntries(block);
    int counted = 0;
    for (Slapi_Entry** e = entries; e != nullptr && *e != nullptr; ++e)
        ++counted;
    branchtally::releaseSearch(block);
    if (counted == 0)
        return 0;
    auto* c = static_cast<branchtally::Capture*>(std::calloc(1, sizeof(branchtally::Capture)));
    if (c == nullptr)
        return 0;
    c->dn = branchtally::normalizedCopy(dn);
    c->counted = counted;
    if (c->dn == nullptr) {
        branchtally::freeCapture(c);
        return 0;
    }
    keep(pb, c);
    return 0;
}
