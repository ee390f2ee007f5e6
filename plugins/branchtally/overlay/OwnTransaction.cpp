// The slots back-mdb writes in, and the commit it leaves to us.
#include "plugins/branchtally/overlay/OwnTransaction.h"

extern "C" {
#include "back-mdb/back-mdb.h"
}

#include <dlfcn.h>

#include <array>
#include <cstring>

namespace branchtally::overlay {

namespace {

using Commit = int (*)(MDB_txn*);
using Abort = void (*)(MDB_txn*);

// back-mdb's own LMDB: the functions of the library that holds back-mdb's
// transaction entry point, not of some other copy of LMDB.
struct Lmdb {
    // found once: there is one back-mdb in a slapd
    Commit commit = nullptr;
    Abort abort = nullptr;
};

const Lmdb& lmdbOf(BackendInfo* bi) {
    static const Lmdb found = [bi] {
        Lmdb l;
        Dl_info backend{};
        if (dladdr(reinterpret_cast<void*>(bi->bi_op_txn), &backend) == 0)
            return l;
        void* lib = dlopen(backend.dli_fname, RTLD_LAZY | RTLD_NOLOAD);
        if (lib == nullptr)
            return l;
        void* c = dlsym(lib, "mdb_txn_commit");
        void* a = dlsym(lib, "mdb_txn_abort");
        Dl_info ci{}, ai{};
        if (c && a && dladdr(c, &ci) && dladdr(a, &ai) && ci.dli_fbase == backend.dli_fbase &&
            ai.dli_fbase == backend.dli_fbase) {
            l.commit = reinterpret_cast<Commit>(c);
            l.abort = reinterpret_cast<Abort>(a);
        }
        dlclose(lib);  // slapd keeps the backend loaded
        return l;
    }();
    return found;
}

}  // namespace

struct OwnTransaction {
    mdb_op_info moi{};  // what back-mdb looks for in the operation
    Lmdb lmdb;
    struct mdb_info* mdb = nullptr;
    int numads = 0;       // back-mdb's attribute count before: restored when nothing is kept
    bool joined = false;  // in the operation's list, or holding a transaction
};

namespace {

// A thread serves one client write at a time; a few slots cover writes that
// other overlays make from inside one.
thread_local std::array<OwnTransaction, 4> tSlots;

OwnTransaction* freeSlot() {
    for (OwnTransaction& t : tSlots)
        if (!t.joined)
            return &t;
    return nullptr;
}

bool inList(Operation* op, const void* key) {
    OpExtra* x;
    LDAP_SLIST_FOREACH(x, &op->o_extra, oe_next) {
        if (x->oe_key == key)
            return true;
    }
    return false;
}

void leaveList(OwnTransaction* t, Operation* op) {
    if (inList(op, t->mdb))
        LDAP_SLIST_REMOVE(&op->o_extra, &t->moi.moi_oe, OpExtra, oe_next);
}

}  // namespace

bool inBackendTransaction(Operation* op) { return inList(op, op->o_bd->be_private); }

bool ownTransactionPossible(Operation* op, slap_overinst* on) {
    // Adds and modifies only: back-mdb 2.5.13 answers "commit failed" to a
    // delete or a rename that leaves a parent without children when it does
    // not own the transaction (the result of its children check is left in
    // the answer).
    if (op->o_tag != LDAP_REQ_ADD && op->o_tag != LDAP_REQ_MODIFY)
        return false;
    BackendInfo* bi = on->on_info->oi_orig;
    if (on->on_next != nullptr || bi->bi_type == nullptr || strcmp(bi->bi_type, "mdb") != 0 ||
        bi->bi_op_txn == nullptr || (slapMode & SLAP_TOOL_MODE) || op->o_noop)
        return false;
    if (inBackendTransaction(op))
        return false;
    return lmdbOf(bi).commit != nullptr && freeSlot() != nullptr;
}

OwnTransaction* joinOwnTransaction(Operation* op, slap_overinst* on) {
    OwnTransaction* t = freeSlot();
    if (t == nullptr)
        return nullptr;
    t->lmdb = lmdbOf(on->on_info->oi_orig);
    t->mdb = static_cast<struct mdb_info*>(op->o_bd->be_private);
    t->moi = mdb_op_info{};
    t->moi.moi_oe.oe_key = t->mdb;
    t->moi.moi_flag = MOI_KEEPER;  // ours: back-mdb neither commits nor frees it
    t->numads = t->mdb->mi_numads;
    t->joined = true;
    LDAP_SLIST_INSERT_HEAD(&op->o_extra, &t->moi.moi_oe, oe_next);
    return t;
}

bool ownTransactionBegun(const OwnTransaction* t) { return t->joined && t->moi.moi_txn != nullptr; }

int commitOwnTransaction(OwnTransaction* t, Operation* op) {
    if (!t->joined)
        return 0;
    leaveList(t, op);
    int rc = 0;
    if (MDB_txn* txn = t->moi.moi_txn) {
        t->moi.moi_txn = nullptr;
        // LMDB ends the transaction whether or not the commit succeeds
        rc = t->lmdb.commit(txn);
        if (rc != 0) {
            t->mdb->mi_numads = t->numads;
            Debug(LDAP_DEBUG_ANY, "branchtally: committing a write with its counters failed (LMDB error %d)\n", rc);
        }
    }
    t->joined = false;
    return rc;
}

void abortOwnTransaction(OwnTransaction* t, Operation* op) {
    if (!t->joined)
        return;
    leaveList(t, op);
    if (MDB_txn* txn = t->moi.moi_txn) {
        t->moi.moi_txn = nullptr;
        t->lmdb.abort(txn);
        t->mdb->mi_numads = t->numads;
    }
    t->joined = false;
}

}  // namespace branchtally::overlay
