// An operation's counters written in the operation's own write transaction:
// the client's write and its counters commit together, with one wait for the
// database's writer and one commit, before the client is answered.
//
// Only for adds and modifies, and only where nothing else sees the
// transaction before it commits: the overlay sits directly on back-mdb (an
// overlay below it would answer inside the open transaction), and the
// operation is no no-op and not already part of a transaction. Other writes
// go through the combiner's rounds. back-mdb then leaves the commit to whoever gave it the
// transaction: it begins it in our slot when it first writes, answers inside
// it, and its answer passes our response callback, which writes the counters,
// commits, and only then lets the answer go on. After answering, back-mdb
// touches nothing of the slot but its reference count.
#ifndef PLUGINS_BRANCHTALLY_OVERLAY_OWNTRANSACTION_H
#define PLUGINS_BRANCHTALLY_OVERLAY_OWNTRANSACTION_H

#include "plugins/branchtally/overlay/SlapdHeaders.h"

namespace branchtally::overlay {

struct OwnTransaction;  // a slot of this thread

// op already writes in a transaction of its database's backend.
[[nodiscard]] bool inBackendTransaction(Operation* op);

// Whether op can have its own transaction here; then, after the counting
// core's reads before the write, join() gives it one (the same thread, with
// nothing between, so the slot asked about is still free).
[[nodiscard]] bool ownTransactionPossible(Operation* op, slap_overinst* on);
[[nodiscard]] OwnTransaction* joinOwnTransaction(Operation* op, slap_overinst* on);
// The backend began writing in it.
[[nodiscard]] bool ownTransactionBegun(const OwnTransaction* t);
// 0, or the error of a commit that kept nothing (neither the client's write
// nor its counters).
[[nodiscard]] int commitOwnTransaction(OwnTransaction* t, Operation* op);
// Keeps nothing of what was written; safe to repeat, also after a commit.
void abortOwnTransaction(OwnTransaction* t, Operation* op);

}  // namespace branchtally::overlay

#endif
