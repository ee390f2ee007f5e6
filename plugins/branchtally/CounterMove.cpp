// A subtree moved to a new superior takes its counted entries along: the
// ancestors it leaves give them up and the new ones gain them.
#include "plugins/branchtally/Branchtally.h"

#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace {

char* parentOf(const char* dn) {
  char* parent = slapi_dn_parent(dn);
  if (parent != nullptr) slapi_dn_normalize(parent);
  return parent;
}

void freeServerText(char* text) {
  void* p = text;
  slapi_ch_free(&p);
}

// True when `ancestor` is `dn` or one of its ancestors (both normalised).
bool isAncestorOrSelf(const char* ancestor, const char* dn) {
  if (strcasecmp(ancestor, dn) == 0) return true;
  for (char* p = parentOf(dn); p != nullptr;) {
    bool same = strcasecmp(ancestor, p) == 0;
    char* next = same ? nullptr : parentOf(p);
    freeServerText(p);
    if (same) return true;
    p = next;
  }
  return false;
}

// Adds `amount` to every counter entry from `from` upwards that is not also
// above `other`. 1 when an update failed.
int adjustAbove(const char* from, const char* other, const char* counterAttribute, const char* counterObjectClass,
                int amount) {
  int result = 0;
  char* dn = strdup(from);
  if (dn == nullptr) return op_error(52);
  slapi_dn_normalize(dn);
  bool own = true;  // the first text is ours, the parents the server's
  while (dn != nullptr && !isAncestorOrSelf(dn, other)) {
    Slapi_PBlock* block = dnHasObjectClass(dn, counterObjectClass);
    if (block != nullptr) {
      Slapi_Entry** entries = nullptr;
      if (slapi_pblock_get(block, SLAPI_PLUGIN_INTOP_SEARCH_ENTRIES, &entries) == 0 && entries != nullptr &&
          entries[0] != nullptr && updateCounterByDN(dn, counterAttribute, amount) != 0)
        result = 1;
      branchtally::releaseSearch(block);
    }
    char* parent = parentOf(dn);
    if (own)
      std::free(dn);
    else
      freeServerText(dn);
    own = false;
    dn = parent;
  }
  if (dn != nullptr) {
    if (own)
      std::free(dn);
    else
      freeServerText(dn);
  }
  return result;
}

}  // namespace

namespace branchtally {

int moveCounters(const char* oldDN, const char* newSuperior, const char* counterAttribute,
                 const char* counterObjectClass, int counted) {
  slapi_log_error(SLAPI_LOG_PLUGIN, BT_LOG_HANDLERS, "moveCounters from=%s to=%s counted=%d\n", oldDN, newSuperior,
                  counted);
  if (!classFitsFilter(counterObjectClass)) return op_error(BT_ERR_FILTER_TOO_LONG);
  char* oldParent = parentOf(oldDN);
  char* newParent = strdup(newSuperior);
  int result = 0;
  if (oldParent == nullptr || newParent == nullptr) {
    result = op_error(52);
  } else {
    slapi_dn_normalize(newParent);
    result |= adjustAbove(oldParent, newParent, counterAttribute, counterObjectClass, -counted);
    result |= adjustAbove(newParent, oldParent, counterAttribute, counterObjectClass, counted);
  }
  freeServerText(oldParent);
  std::free(newParent);
  return result;
}

}  // namespace branchtally
