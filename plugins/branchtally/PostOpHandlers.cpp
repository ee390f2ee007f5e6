// The post-operation handlers: decide whether an operation changed the
// membership of the required class, and have the target's ancestors counted.
#include "plugins/branchtally/AncestorWalk.h"
#include "plugins/branchtally/Branchtally.h"
#include "plugins/branchtally/CaptureTable.h"
#include "plugins/branchtally/ObjectClass.h"
#include "plugins/branchtally/OperationResult.h"
#include "plugins/branchtally/PluginTexts.h"

#include <cstdlib>

namespace {

// A text of ours, released when the handler's step ends.
struct OwnedText {
    char* text = nullptr;
    OwnedText() = default;
    OwnedText(const OwnedText&) = delete;
    OwnedText& operator=(const OwnedText&) = delete;
    ~OwnedText() { std::free(text); }
};

enum OperationKind { kDelete = 0, kModify = 1, kAdd = 2 };

// Reads the settings and the target DN (a normalised copy that the caller
// frees). With nothing to do (failed or replicated operation) it returns 0 and
// leaves the settings null.
int postop_prolog(Slapi_PBlock* pb, char** counterAttribute, char** counterObjectClass, char** requiredObjectClass,
                  char** targetDN) {
    int failed = branchtally::operationFailed(pb);
    if (failed < 0)
        return op_error(50);
    if (failed)
        return 0;
    int replicated = 0;
    if (slapi_pblock_get(pb, SLAPI_IS_REPLICATED_OPERATION, &replicated) != 0)
        return op_error(51);
    if (replicated)
        return 0;
    int r = parsePluginArgs(pb, counterAttribute, counterObjectClass, requiredObjectClass);
    if (r != 0)
        return r;
    char* given = nullptr;
    if (slapi_pblock_get(pb, SLAPI_TARGET_DN, &given) != 0 || given == nullptr)
        return op_error(52);
    *targetDN = branchtally::normalizedCopy(given);
    if (*targetDN == nullptr)
        return op_error(52);
    slapi_log_error(SLAPI_LOG_PLUGIN, BT_LOG_HANDLERS, "POSTOP PROLOG target=%s\n", *targetDN);
    return 0;
}

// The entry before the operation: the host's own when it hands one, else the
// one read before the operation. -1 when the host's item cannot be read.
int entryBefore(Slapi_PBlock* pb, Slapi_Entry** out) {
    *out = nullptr;
    if (slapi_pblock_get(pb, SLAPI_ENTRY_PRE_OP, out) != 0)
        return -1;
    if (*out == nullptr)
        if (const branchtally::Capture* c = branchtally::findCapture(pb))
            *out = c->entry;
    return 0;
}

// A failed counter update: logged, and the client told, unless the host has
// answered it already (a second answer would reach it for the same request).
int reportFailure(Slapi_PBlock* pb, const char* kind, int r) {
    slapi_log_error(SLAPI_LOG_PLUGIN, BT_LOG_HANDLERS, "POSTOP %s result %d\n", kind, r);
    if (branchtally::clientAnswered(pb)) {
        slapi_log_error(SLAPI_LOG_PLUGIN, BT_LOG_HANDLERS, "POSTOP %s: the client has its answer already\n", kind);
        return r;
    }
    char text[] = BT_CLIENT_ERROR;
    slapi_send_ldap_result(pb, r, nullptr, text, 0, nullptr);
    return r;
}

int postop_common(Slapi_PBlock* pb, int increment, int kind) {
    char* counterAttribute = nullptr;
    char* counterObjectClass = nullptr;
    char* requiredObjectClass = nullptr;
    OwnedText target;
    int r = postop_prolog(pb, &counterAttribute, &counterObjectClass, &requiredObjectClass, &target.text);
    const char* targetDN = target.text;
    if (r == 0) {
        if (counterObjectClass == nullptr || requiredObjectClass == nullptr)
            return 0;
        slapi_log_error(SLAPI_LOG_PLUGIN, BT_LOG_HANDLERS,
                        "Using counterAttribute=%s counterObjectClass=%s requiredObjectClass=%s\n", counterAttribute,
                        counterObjectClass, requiredObjectClass);
        if (increment == 1) {
            Slapi_Entry* added = nullptr;
            if (kind == kAdd && slapi_pblock_get(pb, SLAPI_ADD_ENTRY, &added) != 0) {
                r = op_error(52);
            } else if (kind == kAdd && !entryHasObjectClass(pb, added, requiredObjectClass)) {
                slapi_log_error(SLAPI_LOG_PLUGIN, BT_LOG_HANDLERS, "postop_common: %s does not have object class %s\n",
                                targetDN, requiredObjectClass);
                return 0;
            } else {
                r = branchtally::findCountersAndUpdate(targetDN, counterAttribute, counterObjectClass, 1);
            }
        } else {
            Slapi_Entry* before = nullptr;
            if (entryBefore(pb, &before) != 0) {
                r = op_error(53);
            } else if (before == nullptr) {
                return 0;
            } else if (entryHasObjectClass(pb, before, requiredObjectClass)) {
                slapi_log_error(SLAPI_LOG_PLUGIN, BT_LOG_HANDLERS, "postop_common: the deleted entry contained %s\n",
                                requiredObjectClass);
                r = branchtally::findCountersAndUpdate(targetDN, counterAttribute, counterObjectClass, -1);
            } else {
                slapi_log_error(SLAPI_LOG_PLUGIN, BT_LOG_HANDLERS, "postop_common: no change for %s\n", targetDN);
                return 0;
            }
        }
        if (r == 0)
            return 0;
    }
    return reportFailure(pb, increment == 1 ? "ADD" : "DELETE", r);
}

// Reads the entry as it was before the operation: -1 unreadable, else whether
// it carried the class (no entry counts as not carrying it).
int carriedBefore(Slapi_PBlock* pb, const char* objectClass) {
    Slapi_Entry* before = nullptr;
    if (entryBefore(pb, &before) != 0)
        return -1;
    return before != nullptr && entryHasObjectClass(pb, before, objectClass) ? 1 : 0;
}

// The membership change of a modify: 0, or -1 on failure.
int modifyCounts(Slapi_PBlock* pb) {
    char* counterAttribute = nullptr;
    char* counterObjectClass = nullptr;
    char* requiredObjectClass = nullptr;
    OwnedText target;
    if (postop_prolog(pb, &counterAttribute, &counterObjectClass, &requiredObjectClass, &target.text) != 0)
        return -1;
    if (counterObjectClass == nullptr || requiredObjectClass == nullptr)
        return 0;

    LDAPMod** mods = nullptr;
    if (slapi_pblock_get(pb, SLAPI_MODIFY_MODS, &mods) != 0) {
        op_error(61);
        return -1;
    }
    // Later objectclass modifications of the request are not looked at.
    const LDAPMod* mod = branchtally::firstObjectClassMod(mods);
    if (mod == nullptr || mod->mod_bvalues == nullptr)
        return 0;

    int change = mod->mod_op & ~LDAP_MOD_BVALUES;
    int r = 0;
    if (branchtally::modListsClass(mod, requiredObjectClass)) {
        if (change == LDAP_MOD_DELETE) {
            r = postop_common(pb, -1, kModify);
        } else if (change == LDAP_MOD_ADD) {
            r = postop_common(pb, 1, kModify);
        } else {
            // A replace that keeps the class leaves the membership as it was.
            int before = carriedBefore(pb, requiredObjectClass);
            if (before < 0) {
                op_error(62);
                return -1;
            }
            if (before == 1)
                return 0;
            r = postop_common(pb, 1, kModify);
        }
    } else {
        if (change == LDAP_MOD_ADD || change == LDAP_MOD_DELETE)
            return 0;
        int before = carriedBefore(pb, requiredObjectClass);
        if (before < 0) {
            op_error(62);
            return -1;
        }
        if (before == 0)
            return 0;
        r = postop_common(pb, -1, kModify);
    }
    return r != 0 ? -1 : 0;
}

// The counts that a modrdn carries to a new superior: 0, or -1 on failure.
int modrdnCounts(Slapi_PBlock* pb) {
    char* counterAttribute = nullptr;
    char* counterObjectClass = nullptr;
    char* requiredObjectClass = nullptr;
    OwnedText target;
    int r = postop_prolog(pb, &counterAttribute, &counterObjectClass, &requiredObjectClass, &target.text);
    if (r == 0) {
        if (counterObjectClass == nullptr || requiredObjectClass == nullptr)
            return 0;
        const branchtally::Capture* c = branchtally::findCapture(pb);
        char* newSuperior = nullptr;
        // Without a count taken before, or a new superior, nothing moved.
        if (c == nullptr || c->dn == nullptr || c->counted == 0)
            return 0;
        if (slapi_pblock_get(pb, SLAPI_MODRDN_NEWSUPERIOR, &newSuperior) != 0 || newSuperior == nullptr)
            return 0;
        r = branchtally::moveCounters(c->dn, newSuperior, counterAttribute, counterObjectClass, c->counted);
        if (r == 0)
            return 0;
    }
    reportFailure(pb, "MODRDN", r);
    return -1;
}

}  // namespace

extern "C" int postop_add(Slapi_PBlock* pb) {
    slapi_log_error(SLAPI_LOG_PLUGIN, BT_LOG_HANDLERS, "POSTOP ADD begin\n");
    return postop_common(pb, 1, kAdd) != 0 ? -1 : 0;
}

extern "C" int postop_delete(Slapi_PBlock* pb) {
    slapi_log_error(SLAPI_LOG_PLUGIN, BT_LOG_HANDLERS, "POSTOP DELETE begin\n");
    int r = postop_common(pb, -1, kDelete);
    branchtally::releaseCapture(pb);
    return r != 0 ? -1 : 0;
}

extern "C" int postop_modify(Slapi_PBlock* pb) {
    slapi_log_error(SLAPI_LOG_PLUGIN, BT_LOG_HANDLERS, "POSTOP MODIFY begin\n");
    int r = modifyCounts(pb);
    branchtally::releaseCapture(pb);
    return r;
}

extern "C" int postop_modrdn(Slapi_PBlock* pb) {
    slapi_log_error(SLAPI_LOG_PLUGIN, BT_LOG_HANDLERS, "POSTOP MODRDN begin\n");
    int r = modrdnCounts(pb);
    branchtally::releaseCapture(pb);
    return r;
}
