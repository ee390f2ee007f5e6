// The counting rule: what one client write changes on the counters above it,
// decided from the target's states before and after the write.
#include "plugins/branchtally/core/Instance.h"

#include "plugins/branchtally/core/Dn.h"

#include <algorithm>
#include <utility>

namespace branchtally::core {

const char* statusText(Status s) {
    switch (s) {
    case Status::ok:
        return "ok";
    case Status::stopping:
        return "the server is stopping";
    case Status::lockTimeout:
        return "timed out waiting for the counter locks";
    case Status::readFailed:
        return "could not read the entry's state";
    case Status::writeFailed:
        return "could not update a counter";
    case Status::journalFailed:
        return "could not write the in-flight journal";
    }
    return "unknown";
}

Operation::~Operation() {
    if (owner_ != nullptr)
        owner_->release(*this);
}

Instance::Instance(Settings settings, Host& host, Options options)
    : settings_(std::move(settings)), host_(host), options_(options), cache_(options.cacheLimit) {}

Instance::~Instance() { stop(); }

void Instance::logRoutine(const std::string& line) { host_.log(LogKind::routine, LogSource::handlers, line); }

void Instance::logFailure(const std::string& line) { host_.log(LogKind::failure, LogSource::handlers, line); }

void Instance::stop() {
    stopping_ = true;
    locks_.stop();
}

void Instance::finished(Operation& op) {
    if (!op.ownTransaction_)
        release(op);
}

Status Instance::settle(Operation& op, bool committed) {
    if (op.owner_ != this)
        return Status::ok;
    std::vector<Combiner::Change> carried = std::move(op.carried_);
    op.carried_.clear();
    combiner_.settle(
        &op.carriedBy_, committed, &carried,
        [this](const CloseRound& close, std::vector<HostResult>* results) { writeSums(close, results); });
    Status status = committed ? outcome(carried) : Status::ok;
    if (!committed) {
        cache_.forgetBranch(op.dn_);
        if (!op.newDn_.empty())
            cache_.forgetBranch(op.newDn_);
    }
    if (!committed || status != Status::ok)
        op.journaled_.clear();  // the marks stay: the next start recounts these counters
    release(op);
    return status;
}

void Instance::release(Operation& op) {
    if (op.owner_ != this)
        return;
    std::vector<std::string> journaled = std::move(op.journaled_);
    op.journaled_.clear();
    if (op.expected_) {
        op.expected_ = false;
        combiner_.withdraw(op.ticket_);
    }
    locks_.release(&op.locks_);
    op.owner_ = nullptr;
    // Its counter writes are done (or never started): the marks may go, after
    // the locks, since dropping them may rewrite the journal.
    if (!journaled.empty())
        if (Journal* j = journal_.load())
            j->leave(journaled);
}

bool Instance::counterAt(const std::string& dn, bool* isCounter) {
    EntryState state;
    if (!cache_.find(dn, &state)) {
        if (host_.readState(settings_, dn, &state) != HostResult::ok) {
            logFailure("could not read whether " + dn + " is a counter entry");
            return false;
        }
        cache_.put(dn, state);
    }
    *isCounter = state.exists && state.counter;
    return true;
}

Status Instance::collect(const std::vector<std::string>& ancestors, std::int64_t delta,
                         std::vector<Combiner::Change>* changes) {
    if (delta == 0)
        return Status::ok;
    Status status = Status::ok;
    for (const std::string& dn : ancestors) {
        bool isCounter = false;
        if (!counterAt(dn, &isCounter)) {
            status = Status::writeFailed;
            continue;
        }
        if (isCounter)
            changes->push_back({dn, delta});
    }
    return status;
}

void Instance::writeSums(const CloseRound& close, std::vector<HostResult>* results) {
    host_.applyDeltas(settings_, close, results);
    const std::vector<CounterDelta>& sums = close();
    for (std::size_t i = 0; i < sums.size() && i < results->size(); ++i)
        if ((*results)[i] == HostResult::ok)
            host_.log(LogKind::routine, LogSource::utils,
                      "adjusted " + settings_.counterAttribute + " in " + sums[i].counterDn + " by " +
                          std::to_string(sums[i].delta));
}

Status Instance::write(Operation& op, std::vector<Combiner::Change>* changes) {
    op.expected_ = false;  // begin()'s ticket goes back with the changes
    auto write = [this](const CloseRound& close, std::vector<HostResult>* results) { writeSums(close, results); };
    if (op.alone_) {
        std::vector<CounterDelta> sums;
        for (const Combiner::Change& c : *changes)
            if (c.delta != 0)
                sums.push_back({c.counterDn, c.delta});
        std::vector<HostResult> results;
        if (!sums.empty())
            write([&]() -> const std::vector<CounterDelta>& { return sums; }, &results);
        results.resize(sums.size(), HostResult::failed);
        for (Combiner::Change& c : *changes)
            for (std::size_t i = 0; i < sums.size(); ++i)
                if (sums[i].counterDn == c.counterDn)
                    c.result = results[i];
    } else if (op.ownTransaction_) {
        combiner_.carry(changes, write, op.ticket_, &op.carriedBy_);
        if (op.carriedBy_.pending()) {
            // the outcome is settle()'s
            op.carried_.insert(op.carried_.end(), changes->begin(), changes->end());
            return Status::ok;
        }
    } else {
        combiner_.add(changes, write, op.ticket_);
    }
    return outcome(*changes);
}

Status Instance::outcome(const std::vector<Combiner::Change>& changes) {
    Status status = Status::ok;
    for (const Combiner::Change& c : changes)
        if (c.result != HostResult::ok) {
            logFailure("could not add " + std::to_string(c.delta) + " to " + settings_.counterAttribute + " in " +
                       c.counterDn);
            status = Status::writeFailed;
        }
    return status;
}

Status Instance::begin(Operation& op, Kind kind, const std::string& dn, const std::string& newDn) {
    release(op);
    if (stopping_)
        return Status::stopping;
    std::vector<LockTable::Request> set;
    for (auto& a : ancestorsOf(dn))
        set.emplace_back(std::move(a), LockMode::intention);
    set.emplace_back(dn, LockMode::exclusive);
    bool moves = false;
    if (kind == Kind::rename) {
        moves = parentOf(dn) != parentOf(newDn);
        for (auto& a : ancestorsOf(newDn))
            set.emplace_back(std::move(a), LockMode::intention);
        set.emplace_back(newDn, LockMode::exclusive);
    }
    auto deadline = std::chrono::steady_clock::now() + options_.lockWait;
    switch (locks_.acquire(std::move(set), deadline, &op.locks_)) {
    case LockTable::Outcome::granted:
        break;
    case LockTable::Outcome::timedOut:
        logFailure("timed out waiting for the counter locks of " + dn);
        return Status::lockTimeout;
    case LockTable::Outcome::stopped:
        return Status::stopping;
    }
    op.owner_ = this;
    // Its deltas are awaited by a round that starts before it reaches the combiner.
    if (!op.alone_) {
        op.ticket_ = combiner_.expect();
        op.expected_ = true;
    }
    // Marked before the entry is written: a kill from here on leaves these
    // counters for the next start to recount.
    if (Journal* j = journal_.load()) {
        // Every DN whose counter this operation may write: the ancestors, and
        // for a modify or a rename the target too (it may become a counter
        // entry). An add's or a delete's own DN is new or gone: marking it
        // would cost a synced write per operation.
        std::vector<std::string> journaled;
        for (const auto& held : op.locks_)
            if (held.second == LockMode::intention || kind == Kind::modify || kind == Kind::rename)
                journaled.push_back(held.first);
        if (JournalError e = j->enter(journaled)) {
            logFailure("could not mark the counters above " + dn + " in flight: " + e.message());
            release(op);
            return Status::journalFailed;
        }
        op.journaled_ = std::move(journaled);
    }
    op.kind_ = kind;
    op.dn_ = dn;
    op.newDn_ = kind == Kind::rename ? newDn : std::string();
    op.moves_ = moves;
    op.before_ = EntryState();
    op.branchBefore_ = 0;
    if (kind == Kind::add)
        return Status::ok;  // what an add targets does not exist yet
    if (host_.readState(settings_, dn, &op.before_) != HostResult::ok) {
        logFailure("could not read the entry " + dn + " before the operation");
        release(op);
        return Status::readFailed;
    }
    if (moves && op.before_.exists) {
        std::int64_t below = 0;
        if (op.before_.mayHaveChildren && host_.countBelow(settings_, dn, &below) != HostResult::ok) {
            logFailure("could not count the entries below " + dn + " before moving it");
            release(op);
            return Status::readFailed;
        }
        op.branchBefore_ = below + (op.before_.counted ? 1 : 0);
    }
    return Status::ok;
}

// A move: the branch's counted entries leave the ancestors it no longer has
// and join those it gains; the ancestors both DNs share see only the target's
// own change. Counters inside the branch keep their values.
Status Instance::countMove(Operation& op, const EntryState& after) {
    std::vector<std::string> from = ancestorsOf(op.dn_);
    std::vector<std::string> to = ancestorsOf(op.newDn_);
    std::vector<std::string> common;
    while (!from.empty() && !to.empty() && from.back() == to.back()) {
        common.insert(common.begin(), from.back());
        from.pop_back();
        to.pop_back();
    }
    int b = op.before_.counted ? 1 : 0;
    int a = after.counted ? 1 : 0;
    // The three lists share no DN: one change per counter.
    std::vector<Combiner::Change> changes;
    Status status = Status::ok;
    for (Status s : {collect(from, -op.branchBefore_, &changes), collect(to, op.branchBefore_ - b + a, &changes),
                     collect(common, a - b, &changes)})
        if (s != Status::ok)
            status = s;
    Status written = write(op, &changes);
    return status != Status::ok ? status : written;
}

Status Instance::finish(Operation& op, bool succeeded, const EntryState* after) {
    if (op.owner_ != this)
        return Status::ok;
    if (!succeeded) {
        finished(op);
        return Status::ok;
    }
    const std::string& target = op.kind_ == Kind::rename ? op.newDn_ : op.dn_;
    EntryState now;
    if (after != nullptr) {
        now = *after;
    } else if (op.kind_ != Kind::remove && host_.readState(settings_, target, &now) != HostResult::ok) {
        logFailure("could not read the entry " + target + " after the operation: its counters are not updated");
        // What the cache knew of it may be wrong now.
        cache_.forgetBranch(op.dn_);
        op.journaled_.clear();  // the marks stay: the next start recounts these counters
        finished(op);
        return Status::readFailed;
    }
    // Under the exclusive lock on the target: nobody reads these meanwhile.
    if (op.kind_ == Kind::rename)
        cache_.forgetBranch(op.dn_);
    cache_.update(target, now);

    Status status = Status::ok;
    int b = op.before_.counted ? 1 : 0;
    int a = now.counted ? 1 : 0;
    if (a != b || op.moves_)
        logRoutine("findCountersAndUpdate startDN=" + target + " counterObjectClass=" + settings_.counterObjectClass +
                   " counterAttrName=" + settings_.counterAttribute + " increment=" + std::to_string(a - b));
    if (op.kind_ == Kind::rename && op.moves_)
        status = countMove(op, now);
    else {
        std::vector<Combiner::Change> changes;
        status = collect(ancestorsOf(target), a - b, &changes);
        Status written = write(op, &changes);
        if (status == Status::ok)
            status = written;
    }

    // An entry that has just become a counter entry starts from what lies below it.
    bool becameCounter = now.exists && now.counter && !(op.before_.exists && op.before_.counter);
    if (becameCounter) {
        bool write = true;
        std::int64_t below = 0;
        if (op.kind_ == Kind::add) {
            write = now.holdsCount;  // nothing below it yet: only a value given with the entry needs rewriting
        } else if (op.kind_ == Kind::rename && op.moves_) {
            below = op.branchBefore_ - b;
        } else if (host_.countBelow(settings_, target, &below) != HostResult::ok) {
            logFailure("could not count the entries below the new counter entry " + target);
            status = Status::writeFailed;
            write = false;
        }
        if (write && host_.setCount(settings_, target, below) != HostResult::ok) {
            logFailure("could not set " + settings_.counterAttribute + " in " + target);
            status = Status::writeFailed;
        }
    }
    if (status != Status::ok)
        op.journaled_.clear();  // the marks stay: the next start recounts these counters
    finished(op);
    return status;
}

}  // namespace branchtally::core
