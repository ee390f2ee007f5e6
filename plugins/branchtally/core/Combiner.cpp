// Rounds of counter writes: who leads one, how long it gathers, who waits.
#include "plugins/branchtally/core/Combiner.h"

#include <algorithm>
#include <thread>
#include <utility>

namespace branchtally::core {

namespace {

using Clock = std::chrono::steady_clock;

// Longest wait for earlier operations: one slow operation must not hold
// every counter write back for long. Within it, a leader waits no longer
// than a round takes to write: where writes are cheap, waiting costs more
// than a round of its own would.
constexpr std::chrono::microseconds kGatherWait{1000};
// Waits this short are spent awake: a sleeping thread takes longer to wake
// than a round takes to write, and every wake-up is on some client's path.
constexpr std::chrono::microseconds kSpin{100};
constexpr int kWriters = 2;
// A round holding this many operations' changes is written at once, in the
// transaction of the operation that holds the writer; one with fewer waits
// for the next such operation, if one is on its way.
constexpr int kCarried = 2;

// Polls ready() with the lock let go between polls, for at most kSpin (and
// not past limit).
template <class Ready>
bool spinUntil(std::unique_lock<std::mutex>& lock, Ready ready, Clock::time_point limit = Clock::time_point::max()) {
    auto until = std::min(Clock::now() + kSpin, limit);
    while (!ready()) {
        if (Clock::now() >= until)
            return false;
        lock.unlock();
        std::this_thread::yield();
        lock.lock();
    }
    return true;
}

}  // namespace

std::uint64_t Combiner::expect() {
    std::lock_guard<std::mutex> lock(mutex_);
    ++expected_[generation_];
    return generation_;
}

void Combiner::withdrawLocked(std::uint64_t ticket) {
    auto it = expected_.find(ticket);
    if (it == expected_.end())
        return;
    if (--it->second == 0)
        expected_.erase(it);
    if (gathering_)
        gathered_.notify_one();
}

void Combiner::withdraw(std::uint64_t ticket) {
    std::lock_guard<std::mutex> lock(mutex_);
    withdrawLocked(ticket);
}

std::int64_t* Combiner::sumFor(Round& r, const std::string& dn) {
    for (CounterDelta& s : r.sums)
        if (s.counterDn == dn)
            return &s.delta;
    r.sums.push_back({dn, 0});
    return &r.sums.back().delta;
}

// Later deltas start the next round; sums gets this one's.
bool Combiner::closeLocked(const std::shared_ptr<Round>& round, std::vector<CounterDelta>* sums) {
    if (round->closed)
        return false;
    round->closed = true;
    if (open_ == round)
        open_.reset();
    for (const CounterDelta& s : round->sums)
        if (s.delta != 0)
            sums->push_back(s);
    if (!sums->empty())
        ++writes_;
    return true;
}

void Combiner::recordLocked(Round& round, std::vector<HostResult> results) {
    std::size_t written = 0;
    for (const CounterDelta& s : round.sums)
        written += s.delta != 0 ? 1 : 0;
    results.resize(written, HostResult::failed);
    // Counters whose deltas summed to 0 were written by writing nothing.
    round.results.assign(round.sums.size(), HostResult::ok);
    for (std::size_t i = 0, j = 0; i < round.sums.size(); ++i)
        if (round.sums[i].delta != 0)
            round.results[i] = results[j++];
}

void Combiner::endLocked(Round& round) {
    round.done = true;
    round.cv.notify_all();
}

void Combiner::waitDone(std::unique_lock<std::mutex>& lock, Round& round) {
    if (!spinUntil(lock, [&] { return round.done.load(); }))
        round.cv.wait(lock, [&] { return round.done.load(); });
}

void Combiner::resultsFor(const Round& round, std::vector<Change>* changes) const {
    for (Change& c : *changes)
        for (std::size_t i = 0; i < round.sums.size() && i < round.results.size(); ++i)
            if (round.sums[i].counterDn == c.counterDn)
                c.result = round.results[i];
}

// Called by the first member of the open round; returns with it done.
void Combiner::lead(std::unique_lock<std::mutex>& lock, const std::shared_ptr<Round>& round, const Write& write) {
    round->led = true;
    // The operations that began before now may join this round; later ones
    // join the next. An operation that holds the writer may take the round
    // meanwhile and write it in its own transaction.
    const std::uint64_t before = generation_++;
    auto gathered = [&] { return round->closed || expected_.empty() || expected_.begin()->first > before; };
    auto deadline = Clock::now() + std::min<Clock::duration>(kGatherWait, lastWrite_);
    if (!spinUntil(lock, gathered, deadline)) {
        gathering_ = true;
        gathered_.wait_until(lock, deadline, gathered);
        gathering_ = false;
    }
    // Members keep joining until a place among the rounds in flight is free
    // and the host holds the writer.
    auto free = [&] { return round->closed || writing_.load() < kWriters; };
    if (!spinUntil(lock, free))
        writerFree_.wait(lock, free);
    if (round->closed) {  // taken by a writer
        waitDone(lock, *round);
        return;
    }
    ++writing_;
    std::vector<CounterDelta> sums;
    bool mine = false, asked = false;  // closed by this leader; close() called
    CloseRound close = [&]() -> const std::vector<CounterDelta>& {
        std::lock_guard<std::mutex> guard(mutex_);
        if (!asked)
            mine = closeLocked(round, &sums);  // else a writer took it first: nothing to write
        asked = true;
        return sums;
    };
    std::vector<HostResult> results;
    lock.unlock();
    auto start = Clock::now();
    write(close, &results);
    auto took = Clock::now() - start;
    lock.lock();
    if (!asked) {  // a host that never closed it wrote nothing
        mine = closeLocked(round, &sums);
        results.clear();
    }
    if (!mine) {  // taken by a writer while this leader waited for the database
        --writing_;
        writerFree_.notify_one();
        waitDone(lock, *round);
        return;
    }
    if (!sums.empty())
        lastWrite_ = std::chrono::duration_cast<std::chrono::nanoseconds>(took);
    results.resize(sums.size(), HostResult::failed);
    recordLocked(*round, std::move(results));
    endLocked(*round);
    --writing_;
    writerFree_.notify_one();
}

void Combiner::add(std::vector<Change>* changes, const Write& write, std::uint64_t ticket) {
    std::unique_lock<std::mutex> lock(mutex_);
    withdrawLocked(ticket);
    if (changes->empty())
        return;
    ++users_;
    if (!open_)
        open_ = std::make_shared<Round>();
    std::shared_ptr<Round> mine = open_;
    for (const Change& c : *changes)
        *sumFor(*mine, c.counterDn) += c.delta;
    ++mine->members;
    if (!mine->led)
        lead(lock, mine, write);
    else
        waitDone(lock, *mine);
    resultsFor(*mine, changes);
    --users_;
}

void Combiner::carry(std::vector<Change>* changes, const Write& here, std::uint64_t ticket, Carried* carried) {
    std::unique_lock<std::mutex> lock(mutex_);
    withdrawLocked(ticket);
    carried->round_.reset();
    carried->carrier_ = false;
    if (changes->empty())
        return;
    ++users_;
    // Operations on their way, one of which may carry these changes in its
    // own transaction.
    bool others = !expected_.empty();
    std::shared_ptr<Round> r = open_;
    if (!r) {
        r = std::make_shared<Round>();
        if (others)
            open_ = r;
    }
    for (const Change& c : *changes)
        *sumFor(*r, c.counterDn) += c.delta;
    ++r->members;
    carried->round_ = r;
    if (others && r->members < kCarried)
        return;  // waits in the round
    carried->carrier_ = true;
    std::vector<CounterDelta> sums;
    closeLocked(r, &sums);
    // a leader waiting for it stops waiting
    gathered_.notify_all();
    writerFree_.notify_all();
    lock.unlock();
    std::vector<HostResult> results;
    if (!sums.empty())
        here([&]() -> const std::vector<CounterDelta>& { return sums; }, &results);
    lock.lock();
    recordLocked(*r, std::move(results));
}

void Combiner::settle(Carried* carried, bool committed, std::vector<Change>* changes, const Write& write) {
    std::shared_ptr<Round> r = std::move(carried->round_);
    carried->round_.reset();
    if (!r)
        return;
    std::unique_lock<std::mutex> lock(mutex_);
    auto leave = [&] {  // this operation's changes leave the round; the others' stay
        for (const Change& c : *changes)
            *sumFor(*r, c.counterDn) -= c.delta;
        --r->members;
    };
    if (carried->carrier_) {
        if (!committed) {
            // Nothing of the round was kept: the others' changes are written now.
            leave();
            std::vector<CounterDelta> sums;
            for (const CounterDelta& s : r->sums)
                if (s.delta != 0)
                    sums.push_back(s);
            std::vector<HostResult> results;
            lock.unlock();
            if (!sums.empty())
                write([&]() -> const std::vector<CounterDelta>& { return sums; }, &results);
            lock.lock();
            recordLocked(*r, std::move(results));
        }
        endLocked(*r);
    } else if (!committed) {
        if (!r->closed) {
            leave();
        } else {
            // Already taken, with this operation's changes in it: once it is
            // written (its carrier's commit failing or not), their opposites are.
            waitDone(lock, *r);
            --users_;
            lock.unlock();
            std::vector<Change> undo;
            for (const Change& c : *changes)
                undo.push_back({c.counterDn, -c.delta});
            add(&undo, write, expect());
            return;
        }
    } else if (!r->done) {
        if (!r->led && !r->closed)
            lead(lock, r, write);
        else
            waitDone(lock, *r);
    }
    if (committed)
        resultsFor(*r, changes);
    --users_;
}

std::size_t Combiner::size() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return users_;
}

std::uint64_t Combiner::writes() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return writes_;
}

}  // namespace branchtally::core
