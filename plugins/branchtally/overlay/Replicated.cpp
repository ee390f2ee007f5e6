/*
 * Unlinks the counter attribute from a replicated write and later rebuilds a modify's list from
 * the pointers saved in StrippedMods, so both calls need the same operation and the same kept,
 * which must start empty.
 */
#include "plugins/branchtally/overlay/Replicated.h"

#include <algorithm>

namespace branchtally::overlay {

void stripReplicatedCount(Operation* op, AttributeDescription* counter, StrippedMods* kept) {
    if (!counter)
        return;
    if (op->o_tag == LDAP_REQ_ADD && op->ora_e) {
        // the entry belongs to replication, which frees what is left of it
        (void)attr_delete(&op->ora_e->e_attrs, counter);  // absent is fine
        return;
    }
    if (op->o_tag != LDAP_REQ_MODIFY)
        return;
    bool carries = false;
    for (Modifications* m = op->orm_modlist; m; m = m->sml_next) {
        kept->original.push_back(m);
        carries = carries || m->sml_desc == counter;
    }
    if (!carries) {
        kept->original.clear();
        return;
    }
    kept->stripped = true;
    Modifications** link = &op->orm_modlist;
    // Nothing is freed here: A, C, B with C on the counter becomes A, B, and C stays reachable
    // through original.
    for (Modifications* m : kept->original) {
        if (m->sml_desc == counter)
            continue;
        *link = m;
        link = &m->sml_next;
    }
    *link = nullptr;
}

void restoreStripped(Operation* op, StrippedMods* kept) {
    if (!kept->stripped)
        return;
    kept->stripped = false;
    // what the backend appended after the kept ones stays at the end
    Modifications* appended = nullptr;
    // The tail must be found before the relinking below, which overwrites the last kept item's
    // link to it: A, B, X goes back as A, C, B, X.
    for (Modifications* m = op->orm_modlist; m; m = m->sml_next) {
        if (std::find(kept->original.begin(), kept->original.end(), m) == kept->original.end()) {
            appended = m;
            break;
        }
    }
    Modifications** link = &op->orm_modlist;
    for (Modifications* m : kept->original) {
        *link = m;
        link = &m->sml_next;
    }
    *link = appended;
    kept->original.clear();
}

}  // namespace branchtally::overlay
