#include "plugins/branchtally/overlay/SlapdHost.h"

#include "plugins/branchtally/overlay/OwnTransaction.h"

#include <cstdio>

namespace branchtally::overlay {

namespace {

thread_local Operation* tOp = nullptr;
thread_local slap_overinst* tOn = nullptr;

// One internal operation made from the client operation of this thread,
// addressed to the database's backend itself, below every overlay.
struct Internal {
    Operation op;
    BackendDB db;
    SlapReply rs{};
    slap_callback cb{};

    explicit Internal(slap_response* response, void* data = nullptr) {
        rs.sr_type = REP_RESULT;
        op = *tOp;
        db = *tOp->o_bd;
        db.bd_info = tOn->on_info->oi_orig;
        op.o_bd = &db;
        cb.sc_response = response;
        cb.sc_private = data;
        op.o_callback = &cb;
        op.o_dn = db.be_rootdn;
        op.o_ndn = db.be_rootndn;
        // Counter writes are this server's own: never logged for replication,
        // no CSN of the client's write, a time stamp of their own.
        op.o_dont_replicate = 1;
        op.orm_no_opattrs = 1;
        BER_BVZERO(&op.o_csn);
        slap_op_time(&op.o_time, &op.o_tincr);
        op.o_managedsait = SLAP_CONTROL_CRITICAL;
    }
    Internal(const Internal&) = delete;
    Internal& operator=(const Internal&) = delete;
};

// Internal operations answer here, never to the client.
int quietResponse(Operation*, SlapReply*) { return 0; }

struct Count {
    ObjectClass* counted;
    std::int64_t n = 0;
};

// The filter also matches subclasses; an entry counts by the class itself.
int countEntry(Operation* op, SlapReply* rs) {
    auto* c = static_cast<Count*>(op->o_callback->sc_private);
    if (rs->sr_type == REP_SEARCH && rs->sr_entry && is_entry_objectclass(rs->sr_entry, c->counted, 0))
        ++c->n;
    return 0;
}

int collectDn(Operation* op, SlapReply* rs) {
    if (rs->sr_type == REP_SEARCH && rs->sr_entry) {
        const struct berval& n = rs->sr_entry->e_nname;
        static_cast<std::vector<std::string>*>(op->o_callback->sc_private)->emplace_back(n.bv_val, n.bv_len);
    }
    return 0;
}

bool inDatabase(const std::string& dn) {
    struct berval ndn = {dn.size(), const_cast<char*>(dn.c_str())};
    BackendDB* be = tOp->o_bd;
    for (int i = 0; be->be_nsuffix && !BER_BVISNULL(&be->be_nsuffix[i]); ++i)
        if (dnIsSuffix(&ndn, &be->be_nsuffix[i]))
            return true;
    return false;
}

struct berval bv(const std::string& s) {
    return {s.size(), const_cast<char*>(s.c_str())};
}

// An internal search that asks for no attributes: only the entries' DNs and
// classes reach the callback. `text` must outlive the search.
void setSearch(Operation* op, struct berval base, int scope, Filter* f, const std::string& text) {
    op->o_tag = LDAP_REQ_SEARCH;
    op->o_req_dn = base;
    op->o_req_ndn = base;
    op->ors_scope = scope;
    op->ors_deref = LDAP_DEREF_NEVER;
    op->ors_slimit = SLAP_NO_LIMIT;
    op->ors_tlimit = SLAP_NO_LIMIT;
    op->ors_limit = nullptr;
    op->ors_attrsonly = 1;
    op->ors_attrs = slap_anlist_no_attrs;
    op->ors_filter = f;
    op->ors_filterstr = bv(text);
}

}  // namespace

CurrentOperation::CurrentOperation(Operation* op, slap_overinst* on) : savedOp_(tOp), savedOn_(tOn) {
    tOp = op;
    tOn = on;
}

CurrentOperation::~CurrentOperation() {
    tOp = savedOp_;
    tOn = savedOn_;
}

core::EntryState SlapdHost::stateOf(Entry* e) const {
    core::EntryState s;
    s.exists = true;
    // Counted: the class itself. A counter entry: the class or a subclass, as
    // a filter on objectClass matches it.
    s.counted = is_entry_objectclass(e, schema_.countedClass, 0) != 0;
    s.counter = is_entry_objectclass_or_sub(e, schema_.counterClass) != 0;
    s.holdsCount = attr_find(e->e_attrs, schema_.counterAttribute) != nullptr;
    return s;
}

core::HostResult SlapdHost::readState(const core::Settings&, const std::string& dn, core::EntryState* out) {
    *out = core::EntryState();
    if (!inDatabase(dn))
        return core::HostResult::ok;
    Internal in(quietResponse);
    struct berval ndn = bv(dn);
    Entry* e = nullptr;
    int rc = be_entry_get_rw(&in.op, &ndn, nullptr, nullptr, 0, &e);
    if (rc == LDAP_NO_SUCH_OBJECT)
        return core::HostResult::ok;
    if (rc != LDAP_SUCCESS || !e) {
        Debug(LDAP_DEBUG_ANY, "branchtally: reading \"%s\" failed (%d)\n", dn.c_str(), rc);
        return core::HostResult::failed;
    }
    *out = stateOf(e);
    // a leaf needs no subtree count when it moves
    int children = LDAP_COMPARE_TRUE;
    if (in.op.o_bd->bd_info->bi_has_subordinates &&
        in.op.o_bd->bd_info->bi_has_subordinates(&in.op, e, &children) == LDAP_SUCCESS)
        out->mayHaveChildren = children != LDAP_COMPARE_FALSE;
    be_entry_release_r(&in.op, e);
    return core::HostResult::ok;
}

core::HostResult SlapdHost::countBelow(const core::Settings& s, const std::string& dn, std::int64_t* out) {
    *out = 0;
    if (!inDatabase(dn))
        return core::HostResult::ok;
    Count n{schema_.countedClass};
    Internal in(countEntry, &n);
    std::string text = "(objectClass=" + s.requiredObjectClass + ")";
    Filter* f = str2filter_x(&in.op, text.c_str());
    if (!f) {
        Debug(LDAP_DEBUG_ANY, "branchtally: cannot make the filter %s\n", text.c_str());
        return core::HostResult::failed;
    }
    struct berval ndn = bv(dn);
    setSearch(&in.op, ndn, LDAP_SCOPE_SUBORDINATE, f, text);
    int rc = in.op.o_bd->be_search(&in.op, &in.rs);
    filter_free_x(&in.op, f, 1);
    if (rc == LDAP_NO_SUCH_OBJECT || in.rs.sr_err == LDAP_NO_SUCH_OBJECT)
        return core::HostResult::ok;
    if (in.rs.sr_err != LDAP_SUCCESS) {
        Debug(LDAP_DEBUG_ANY, "branchtally: counting below \"%s\" failed (%d)\n", dn.c_str(), in.rs.sr_err);
        return core::HostResult::failed;
    }
    *out = n.n;
    return core::HostResult::ok;
}

core::HostResult SlapdHost::listCounters(const core::Settings& s, std::vector<std::string>* out) {
    out->clear();
    BackendDB* be = tOp->o_bd;
    std::string text = "(objectClass=" + s.counterObjectClass + ")";
    for (int i = 0; be->be_nsuffix && !BER_BVISNULL(&be->be_nsuffix[i]); ++i) {
        Internal in(collectDn, out);
        Filter* f = str2filter_x(&in.op, text.c_str());
        if (!f) {
            Debug(LDAP_DEBUG_ANY, "branchtally: cannot make the filter %s\n", text.c_str());
            return core::HostResult::failed;
        }
        setSearch(&in.op, be->be_nsuffix[i], LDAP_SCOPE_SUBTREE, f, text);
        (void)in.op.o_bd->be_search(&in.op, &in.rs);
        filter_free_x(&in.op, f, 1);
        if (in.rs.sr_err != LDAP_SUCCESS && in.rs.sr_err != LDAP_NO_SUCH_OBJECT) {
            Debug(LDAP_DEBUG_ANY, "branchtally: finding the counter entries below \"%s\" failed (%d)\n",
                  be->be_nsuffix[i].bv_val, in.rs.sr_err);
            return core::HostResult::failed;
        }
    }
    return core::HostResult::ok;
}

namespace {

// One change of dn's counter attribute, through `in` (its transaction, if it
// holds one).
int modifyWith(Internal& in, AttributeDescription* ad, const std::string& dn, int modOp, std::int64_t value) {
    char text[32];
    int len = std::snprintf(text, sizeof text, "%lld", static_cast<long long>(value));
    struct berval vals[2] = {{static_cast<ber_len_t>(len), text}, {0, nullptr}};
    Modifications mod{};
    mod.sml_op = modOp;
    mod.sml_flags = SLAP_MOD_INTERNAL;
    mod.sml_desc = ad;
    mod.sml_type = ad->ad_cname;
    mod.sml_numvals = 1;
    mod.sml_values = vals;
    // integerMatch has no normaliser: one array serves both, as increment expects
    mod.sml_nvalues = nullptr;
    mod.sml_next = nullptr;

    struct berval ndn = bv(dn);
    in.rs = SlapReply{};
    in.rs.sr_type = REP_RESULT;
    slap_op_time(&in.op.o_time, &in.op.o_tincr);
    in.op.o_tag = LDAP_REQ_MODIFY;
    in.op.o_req_dn = ndn;
    in.op.o_req_ndn = ndn;
    in.op.orm_modlist = &mod;
    in.op.orm_increment = modOp == LDAP_MOD_INCREMENT;
    (void)in.op.o_bd->be_modify(&in.op, &in.rs);  // the outcome is in rs
    in.op.orm_modlist = nullptr;
    return in.rs.sr_err;
}

core::HostResult addWith(Internal& in, AttributeDescription* ad, const std::string& dn, std::int64_t delta) {
    for (int attempt = 0; attempt < 3; ++attempt) {
        int rc = modifyWith(in, ad, dn, LDAP_MOD_INCREMENT, delta);
        if (rc == LDAP_SUCCESS || rc == LDAP_NO_SUCH_OBJECT)
            return core::HostResult::ok;
        if (rc == LDAP_NO_SUCH_ATTRIBUTE) {
            // absent: seeded; another write may seed it first, then increment again
            rc = modifyWith(in, ad, dn, LDAP_MOD_ADD, delta);
            if (rc == LDAP_SUCCESS || rc == LDAP_NO_SUCH_OBJECT)
                return core::HostResult::ok;
            if (rc == LDAP_TYPE_OR_VALUE_EXISTS || rc == LDAP_CONSTRAINT_VIOLATION)
                continue;
        } else if (rc == LDAP_CONSTRAINT_VIOLATION || rc == LDAP_INVALID_SYNTAX) {
            // a stored value that is not a number counts as 0
            rc = modifyWith(in, ad, dn, LDAP_MOD_REPLACE, delta);
            if (rc == LDAP_SUCCESS || rc == LDAP_NO_SUCH_OBJECT)
                return core::HostResult::ok;
        }
        Debug(LDAP_DEBUG_ANY, "branchtally: adding %lld to %s of \"%s\" failed (%d)\n", static_cast<long long>(delta),
              ad->ad_cname.bv_val, dn.c_str(), rc);
        return core::HostResult::failed;
    }
    Debug(LDAP_DEBUG_ANY, "branchtally: adding %lld to %s of \"%s\" failed: its value kept changing\n",
          static_cast<long long>(delta), ad->ad_cname.bv_val, dn.c_str());
    return core::HostResult::failed;
}

}  // namespace

core::HostResult SlapdHost::applyDelta(const core::Settings&, const std::string& dn, std::int64_t delta) {
    Internal in(quietResponse);
    return addWith(in, schema_.counterAttribute, dn, delta);
}

// A round's counters in one write transaction of the backend, when it offers
// them: one commit (one disk sync) for all of them. The round closes only once
// the transaction holds the database's writer, so operations that finish
// while it waits for the writer still join it. A round in which some counter
// cannot be written is given up whole and written counter by counter, so each
// counter's outcome is its own.
void SlapdHost::applyDeltas(const core::Settings& s, const core::CloseRound& close,
                            std::vector<core::HostResult>* results) {
    BackendInfo* bi = tOn->on_info->oi_orig;
    // The client's operation already sits in a backend transaction (its own,
    // or a client's LDAP transaction): counter writes join it, never commit it.
    if (!bi->bi_op_txn || inBackendTransaction(tOp)) {
        Host::applyDeltas(s, close, results);
        return;
    }
    Internal in(quietResponse);
    OpExtra* txn = nullptr;
    if (bi->bi_op_txn(&in.op, SLAP_TXN_BEGIN, &txn) != 0) {
        Host::applyDeltas(s, close, results);
        return;
    }
    const std::vector<core::CounterDelta>& deltas = close();
    if (deltas.empty()) {  // the round's deltas summed to 0
        (void)bi->bi_op_txn(&in.op, SLAP_TXN_ABORT, &txn);
        results->clear();
        return;
    }
    bool all = true;
    for (std::size_t i = 0; i < deltas.size() && all; ++i)
        all = addWith(in, schema_.counterAttribute, deltas[i].counterDn, deltas[i].delta) == core::HostResult::ok;
    if (!all) {
        (void)bi->bi_op_txn(&in.op, SLAP_TXN_ABORT, &txn);
        Host::applyDeltas(s, close, results);
        return;
    }
    if (bi->bi_op_txn(&in.op, SLAP_TXN_COMMIT, &txn) != 0) {
        // nothing of it was written
        Debug(LDAP_DEBUG_ANY, "branchtally: committing %zu counter writes failed; writing them one by one\n",
              deltas.size());
        Host::applyDeltas(s, close, results);
        return;
    }
    results->assign(deltas.size(), core::HostResult::ok);
}

core::HostResult SlapdHost::setCount(const core::Settings&, const std::string& dn, std::int64_t value) {
    Internal in(quietResponse);
    int rc = modifyWith(in, schema_.counterAttribute, dn, LDAP_MOD_REPLACE, value);
    if (rc == LDAP_SUCCESS || rc == LDAP_NO_SUCH_OBJECT)
        return core::HostResult::ok;
    Debug(LDAP_DEBUG_ANY, "branchtally: setting %s of \"%s\" to %lld failed (%d)\n",
          schema_.counterAttribute->ad_cname.bv_val, dn.c_str(), static_cast<long long>(value), rc);
    return core::HostResult::failed;
}

void SlapdHost::log(core::LogKind kind, core::LogSource, const std::string& line) {
    // Routine lines only at slapd's "trace" level; failures always.
    if (kind == core::LogKind::failure)
        Debug(LDAP_DEBUG_ANY, "branchtally: %s\n", line.c_str());
    else
        Debug(LDAP_DEBUG_TRACE, "branchtally: %s\n", line.c_str());
}

}  // namespace branchtally::overlay
