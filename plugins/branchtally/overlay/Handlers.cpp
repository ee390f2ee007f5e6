#include "plugins/branchtally/overlay/Handlers.h"

#include "plugins/branchtally/overlay/OverlayInstance.h"
#include "plugins/branchtally/overlay/OwnTransaction.h"
#include "plugins/branchtally/overlay/Replicated.h"

#include <new>
#include <vector>

namespace branchtally::overlay {

namespace {

const char kCounterFailure[] = "Unable to update counter for specified entries";
const char kCommitFailure[] = "the write and its counter updates could not be committed";

// One client write from our handler to its cleanup callback.
struct Pending {
    slap_callback cb{};
    slap_overinst* on = nullptr;
    core::Kind kind = core::Kind::add;
    std::shared_ptr<Binding> binding;  // outlives coreOp
    core::Operation coreOp;
    StrippedMods stripped;  // counter values a replicated modify carried
    OwnTransaction* txn = nullptr;  // the counters go in the write's own transaction
    bool finished = false;
};

// The operations whose locks this thread holds, by instance, between our
// handler and their answer: a write that another overlay makes inside one
// (same operation header) is not counted by that instance and must not wait
// for its locks. Other instances count the operation as their own.
struct Holding {
    const slap_overinst* on;
    const Opheader* hdr;
};
thread_local std::vector<Holding> tHolding;

bool holding(const slap_overinst* on, const Opheader* hdr) {
    for (const Holding& h : tHolding)
        if (h.on == on && h.hdr == hdr)
            return true;
    return false;
}

void letGo(const slap_overinst* on, const Opheader* hdr) {
    for (auto it = tHolding.begin(); it != tHolding.end(); ++it)
        if (it->on == on && it->hdr == hdr) {
            tHolding.erase(it);
            return;
        }
}

std::string text(const struct berval& bv) { return bv.bv_val ? std::string(bv.bv_val, bv.bv_len) : std::string(); }

std::string renamedDn(Operation* op) {
    struct berval parent = BER_BVNULL;
    if (op->orr_nnewSup)
        parent = *op->orr_nnewSup;
    else
        dnParent(&op->o_req_ndn, &parent);
    std::string dn = text(op->orr_nnewrdn);
    if (parent.bv_len)
        dn += "," + text(parent);
    return dn;
}

int respond(Operation* op, SlapReply* rs) {
    if (rs->sr_type != REP_RESULT)
        return SLAP_CB_CONTINUE;
    auto* p = static_cast<Pending*>(op->o_callback->sc_private);
    if (p->finished)
        return SLAP_CB_CONTINUE;
    p->finished = true;
    letGo(p->on, op->o_hdr);
    bool ok = rs->sr_err == LDAP_SUCCESS;
    // Nothing of a failed write is kept; a write that never began has
    // nothing to commit, and the reads below must not begin one.
    bool own = p->txn && ok && ownTransactionBegun(p->txn);
    if (p->txn && !own)
        abortOwnTransaction(p->txn, op);
    core::EntryState after;
    const core::EntryState* proven = nullptr;
    if (ok && p->kind == core::Kind::add && op->ora_e) {
        after = p->binding->host.stateOf(op->ora_e);
        proven = &after;
    }
    BackendInfo* bi = op->o_bd->bd_info;
    core::Status st;
    {
        CurrentOperation current(op, p->on);
        st = p->binding->core.finish(p->coreOp, ok, proven);
        if (p->txn) {
            bool committed = !own || commitOwnTransaction(p->txn, op) == 0;
            core::Status settled = p->binding->core.settle(p->coreOp, committed);
            if (st == core::Status::ok)
                st = settled;
            if (!committed) {
                // neither the write nor its counters were kept
                rs->sr_err = LDAP_OTHER;
                rs->sr_text = kCommitFailure;
                rs->sr_ctrls = nullptr;
                ok = false;
            }
        }
    }
    op->o_bd->bd_info = bi;
    // The client's write is done; that its counters are not is said with it.
    if (ok && st != core::Status::ok && !rs->sr_text)
        rs->sr_text = kCounterFailure;
    return SLAP_CB_CONTINUE;
}

int cleanup(Operation* op, SlapReply* rs) {
    auto* p = static_cast<Pending*>(op->o_callback->sc_private);
    op->o_callback = p->cb.sc_next;
    letGo(p->on, op->o_hdr);
    if (p->txn)
        abortOwnTransaction(p->txn, op);  // a write that was never answered
    restoreStripped(op, &p->stripped);
    {
        CurrentOperation current(op, p->on);
        p->binding->core.release(p->coreOp);
        delete p;
    }
    return 0;
}

int refuse(Operation* op, SlapReply* rs, core::Status st) {
    int code = st == core::Status::stopping      ? LDAP_UNAVAILABLE
               : st == core::Status::lockTimeout ? LDAP_BUSY
                                                 : LDAP_OTHER;
    send_ldap_error(op, rs, code, kCounterFailure);
    return rs->sr_err;
}

int begin(Operation* op, SlapReply* rs, core::Kind kind) {
    auto* on = reinterpret_cast<slap_overinst*>(op->o_bd->bd_info);
    auto* in = static_cast<OverlayInstance*>(on->on_bi.bi_private);
    if (holding(on, op->o_hdr))
        return SLAP_CB_CONTINUE;
    std::shared_ptr<Binding> binding = in->current();
    if (!binding)
        return SLAP_CB_CONTINUE;

    auto* p = new (std::nothrow) Pending;
    if (!p) {
        send_ldap_error(op, rs, LDAP_OTHER, kCounterFailure);
        return rs->sr_err;
    }
    p->on = on;
    p->kind = kind;
    p->binding = binding;
    if (SLAPD_SYNC_IS_SYNCCONN(op->o_connid))
        stripReplicatedCount(op, binding->host.counterAttribute(), &p->stripped);

    std::string dn = text(op->o_req_ndn);
    std::string newDn = kind == core::Kind::rename ? renamedDn(op) : std::string();
    BackendInfo* bi = op->o_bd->bd_info;
    bool own = ownTransactionPossible(op, on);
    p->coreOp.writesInOwnTransaction(own);
    // A client's LDAP transaction holds the writer until it ends: a round
    // would wait for it.
    p->coreOp.writesAlone(!own && inBackendTransaction(op));
    core::Status st;
    {
        CurrentOperation current(op, on);
        st = binding->core.begin(p->coreOp, kind, dn, newDn);
    }
    op->o_bd->bd_info = bi;
    if (st != core::Status::ok) {
        restoreStripped(op, &p->stripped);
        delete p;
        return refuse(op, rs, st);
    }
    if (own) {  // after begin()'s reads, which must not begin the transaction
        p->txn = joinOwnTransaction(op, on);
        if (!p->txn)
            p->coreOp.writesInOwnTransaction(false);
    }
    p->cb.sc_response = respond;
    p->cb.sc_cleanup = cleanup;
    p->cb.sc_private = p;
    p->cb.sc_next = op->o_callback;
    op->o_callback = &p->cb;
    tHolding.push_back({on, op->o_hdr});
    return SLAP_CB_CONTINUE;
}

}  // namespace

int opAdd(Operation* op, SlapReply* rs) { return begin(op, rs, core::Kind::add); }
int opDelete(Operation* op, SlapReply* rs) { return begin(op, rs, core::Kind::remove); }
int opModify(Operation* op, SlapReply* rs) { return begin(op, rs, core::Kind::modify); }
int opModrdn(Operation* op, SlapReply* rs) { return begin(op, rs, core::Kind::rename); }

}  // namespace branchtally::overlay
