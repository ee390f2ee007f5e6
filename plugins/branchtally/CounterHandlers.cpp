// The post-operation handlers: decide whether an operation changed the
// membership of the required class, and walk the target's ancestors.
#include "plugins/branchtally/Branchtally.h"

#include <cstring>
#include <strings.h>

namespace {

// Keeps counter attributes on ancestor entries in step with how many entries below them carry the
// required class. The add, delete and modify handlers settle on a step of +1 or -1, and
// postop_common confirms it against the added entry or the entry before the operation, except for
// a modify that raises the count. The walk then climbs from the target's parent upwards, updating
// the ancestors that carry the counter class. Settings left null by the prolog mean there is
// nothing to do, so callers test them even after a 0 return.
enum OperationKind { kDelete = 0, kModify = 1, kAdd = 2 };

// Reads the settings and the target DN. With nothing to do (failed or
// replicated operation) it returns 0 and leaves the settings null.
int postop_prolog(Slapi_PBlock* pb, char** counterAttribute, char** counterObjectClass,
                  char** requiredObjectClass, char** targetDN) {
  int opReturn = 0;
  if (slapi_pblock_get(pb, SLAPI_PLUGIN_OPRETURN, &opReturn) != 0) return op_error(50);
  if (opReturn != 0) return 0;
  int replicated = 0;
  if (slapi_pblock_get(pb, SLAPI_IS_REPLICATED_OPERATION, &replicated) != 0) return op_error(51);
  if (replicated) return 0;
  // The settings stay null up to here, which is how callers recognise a skipped operation. A
  // return of 0 from this call means all three are set; they point into the argument strings, so
  // nobody frees them.
  int r = parsePluginArgs(pb, counterAttribute, counterObjectClass, requiredObjectClass);
  if (r != 0) return r;
  if (slapi_pblock_get(pb, SLAPI_TARGET_DN, targetDN) != 0 || *targetDN == nullptr) return op_error(52);
  slapi_dn_normalize(*targetDN);
  slapi_log_error(SLAPI_LOG_PLUGIN, BT_LOG_HANDLERS, "POSTOP PROLOG target=%s\n", *targetDN);
  return 0;
}

// Raises or lowers every counter entry above startDN. A failed update does not
// stop the walk, but the walk then fails.
int findCountersAndUpdate(const char* startDN, const char* counterAttribute, const char* counterObjectClass,
                          int increment) {
  slapi_log_error(SLAPI_LOG_PLUGIN, BT_LOG_HANDLERS,
                  "findCountersAndUpdate startDN=%s counterObjectClass=%s counterAttrName=%s increment=%d\n",
                  startDN, counterObjectClass, counterAttribute, increment);
  // A class that cannot be searched for would silently count nothing.
  if (!branchtally::classFitsFilter(counterObjectClass)) return op_error(BT_ERR_FILTER_TOO_LONG);
  int result = 0;
  // Starting at the parent leaves the target itself out: for cn=a,ou=b,o=c the walk tries ou=b,o=c
  // first and then o=c.
  char* dn = slapi_dn_parent(startDN);
  while (dn != nullptr) {
    Slapi_PBlock* block = dnHasObjectClass(dn, counterObjectClass);
    if (block != nullptr) {
      Slapi_Entry** entries = nullptr;
      // A block only shows that a search was made; a first entry shows that this ancestor carries
      // the counter class.
      if (slapi_pblock_get(block, SLAPI_PLUGIN_INTOP_SEARCH_ENTRIES, &entries) == 0 && entries != nullptr &&
          entries[0] != nullptr) {
        if (updateCounterByDN(dn, counterAttribute, increment) != 0) result = 1;
      }
      // The entries belong to the search block, so it is released only after they have been looked
      // at.
      branchtally::releaseSearch(block);
    }
    // The parent is derived from dn, so it has to be taken before dn is freed.
    char* parent = slapi_dn_parent(dn);
    void* p = dn;
    slapi_ch_free(&p);
    dn = parent;
  }
  return result;
}

// The kind matters only for an increment of 1, where it tells an add from a modify. The prolog
// runs again here even when postop_modify has already run it, so this function depends on nothing
// from its caller but the step.
int postop_common(Slapi_PBlock* pb, int increment, int kind) {
  char* counterAttribute = nullptr;
  char* counterObjectClass = nullptr;
  char* requiredObjectClass = nullptr;
  char* targetDN = nullptr;
  int r = postop_prolog(pb, &counterAttribute, &counterObjectClass, &requiredObjectClass, &targetDN);
  if (r == 0) {
    if (counterObjectClass == nullptr || requiredObjectClass == nullptr) return 0;
    slapi_log_error(SLAPI_LOG_PLUGIN, BT_LOG_HANDLERS,
                    "Using counterAttribute=%s counterObjectClass=%s requiredObjectClass=%s\n", counterAttribute,
                    counterObjectClass, requiredObjectClass);
    if (increment == 1) {
      Slapi_Entry* added = nullptr;
      // Only an add has a new entry to inspect. For a modify both kAdd tests fail and control
      // reaches the walk directly, because postop_modify has already chosen the step.
      if (kind == kAdd && slapi_pblock_get(pb, SLAPI_ADD_ENTRY, &added) != 0) {
        r = op_error(52);
      } else if (kind == kAdd && !entryHasObjectClass(pb, added, requiredObjectClass)) {
        slapi_log_error(SLAPI_LOG_PLUGIN, BT_LOG_HANDLERS, "postop_common: %s does not have object class %s\n",
                        targetDN, requiredObjectClass);
        return 0;
      } else {
        r = findCountersAndUpdate(targetDN, counterAttribute, counterObjectClass, 1);
      }
    } else {
      Slapi_Entry* before = nullptr;
      if (slapi_pblock_get(pb, SLAPI_ENTRY_PRE_OP, &before) != 0) {
        r = op_error(53);
      } else if (before == nullptr) {
        return 0;
      } else if (entryHasObjectClass(pb, before, requiredObjectClass)) {
        slapi_log_error(SLAPI_LOG_PLUGIN, BT_LOG_HANDLERS, "postop_common: the deleted entry contained %s\n",
                        requiredObjectClass);
        r = findCountersAndUpdate(targetDN, counterAttribute, counterObjectClass, -1);
      } else {
        slapi_log_error(SLAPI_LOG_PLUGIN, BT_LOG_HANDLERS, "postop_common: no change for %s\n", targetDN);
        return 0;
      }
    }
    // Successful walks end here; what goes on to the report below is a failure from the prolog,
    // from reading an entry or from the walk.
    if (r == 0) return 0;
  }
  slapi_log_error(SLAPI_LOG_PLUGIN, BT_LOG_HANDLERS, "POSTOP %s result %d\n", increment == 1 ? "ADD" : "DELETE",
                  r);
  char text[] = BT_CLIENT_ERROR;
  slapi_send_ldap_result(pb, r, nullptr, text, 0, nullptr);
  return r;
}

bool valueIsClass(const struct berval* bv, const char* objectClass) {
  // A berval carries its own length and need not end in a zero byte, so the lengths are compared
  // first. Without that, the value "person" (6) would match the class "personal" (8), since only 6
  // characters are compared.
  return bv != nullptr && bv->bv_val != nullptr && bv->bv_len > 0 && bv->bv_len == std::strlen(objectClass) &&
         strncasecmp(bv->bv_val, objectClass, bv->bv_len) == 0;
}

// Does the modification's value list name the class? The server hands the
// values as bervals, whether or not the record carries the berval flag.
bool modListsClass(const LDAPMod* mod, const char* objectClass) {
  // The list must not be null, which postop_modify checks before calling; an empty list gives
  // false.
  for (struct berval** v = mod->mod_bvalues; *v != nullptr; ++v)
    if (valueIsClass(*v, objectClass)) return true;
  return false;
}

// Reads the entry as it was before the operation: -1 unreadable, else whether
// it carried the class (no entry counts as not carrying it).
int carriedBefore(Slapi_PBlock* pb, const char* objectClass) {
  Slapi_Entry* before = nullptr;
  if (slapi_pblock_get(pb, SLAPI_ENTRY_PRE_OP, &before) != 0) return -1;
  return before != nullptr && entryHasObjectClass(pb, before, objectClass) ? 1 : 0;
}

}  // namespace

extern "C" int postop_add(Slapi_PBlock* pb) {
  slapi_log_error(SLAPI_LOG_PLUGIN, BT_LOG_HANDLERS, "POSTOP ADD begin\n");
  return postop_common(pb, 1, kAdd) != 0 ? -1 : 0;
}

extern "C" int postop_delete(Slapi_PBlock* pb) {
  slapi_log_error(SLAPI_LOG_PLUGIN, BT_LOG_HANDLERS, "POSTOP DELETE begin\n");
  return postop_common(pb, -1, kDelete) != 0 ? -1 : 0;
}

extern "C" int postop_modify(Slapi_PBlock* pb) {
  slapi_log_error(SLAPI_LOG_PLUGIN, BT_LOG_HANDLERS, "POSTOP MODIFY begin\n");
  char* counterAttribute = nullptr;
  char* counterObjectClass = nullptr;
  char* requiredObjectClass = nullptr;
  char* targetDN = nullptr;
  if (postop_prolog(pb, &counterAttribute, &counterObjectClass, &requiredObjectClass, &targetDN) != 0) return -1;
  if (counterObjectClass == nullptr || requiredObjectClass == nullptr) return 0;

  LDAPMod** mods = nullptr;
  if (slapi_pblock_get(pb, SLAPI_MODIFY_MODS, &mods) != 0) {
    op_error(61);
    return -1;
  }
  const LDAPMod* mod = nullptr;
  for (LDAPMod** m = mods; m != nullptr && *m != nullptr; ++m) {
    // The base comparison ignores attribute options and letter case, so objectClass matches too.
    if ((*m)->mod_type != nullptr && slapi_attr_type_cmp((*m)->mod_type, "objectclass", SLAPI_TYPE_CMP_BASE) == 0) {
      mod = *m;
      break;
    }
  }
  if (mod == nullptr || mod->mod_bvalues == nullptr) return 0;

  // The berval flag shares the field with the operation and would spoil the comparisons below: a
  // replace sent as 0x82 becomes 0x02 once 0x80 is masked off.
  int change = mod->mod_op & ~LDAP_MOD_BVALUES;
  int r = 0;
  if (modListsClass(mod, requiredObjectClass)) {
    if (change == LDAP_MOD_DELETE) {
      // postop_common still looks at the entry before the operation, so the count drops only if
      // that entry carried the class.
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
      if (before == 1) return 0;
      r = postop_common(pb, 1, kModify);
    }
  } else {
    // Adding or deleting other classes cannot alter membership of the required one; only a
    // replace, which discards the old values, can drop it unnamed.
    if (change == LDAP_MOD_ADD || change == LDAP_MOD_DELETE) return 0;
    int before = carriedBefore(pb, requiredObjectClass);
    if (before < 0) {
      op_error(62);
      return -1;
    }
    if (before == 0) return 0;
    // The replace left out a class the entry had: going from "top, person" to "top" with person
    // required lowers the ancestors by 1.
    r = postop_common(pb, -1, kModify);
  }
  return r != 0 ? -1 : 0;
}
