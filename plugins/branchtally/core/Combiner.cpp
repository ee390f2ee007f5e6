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
void Combiner::closeLocked(const std::shared_ptr<Round>& round, std::vector<CounterDelta>* sums) {
    if (round->closed)
        return;
    round->closed = true;
    if (open_ == round)
        open_.reset();
    for (const CounterDelta& s : round->sums)
        if (s.delta != 0)
            sums->push_back(s);
    if (!sums->empty())
        ++writes_;
}

// Called by the first member of the open round; returns with it done.
void Combiner::lead(std::unique_lock<std::mutex>& lock, const std::shared_ptr<Round>& round, const Write& write) {
    round->led = true;
    // The operations that began before now may join this round; later ones
    // join the next.
    const std::uint64_t before = generation_++;
    auto gathered = [&] { return expected_.empty() || expected_.begin()->first > before; };
    auto deadline = Clock::now() + std::min<Clock::duration>(kGatherWait, lastWrite_);
    if (!spinUntil(lock, gathered, deadline)) {
        gathering_ = true;
        gathered_.wait_until(lock, deadline, gathered);
        gathering_ = false;
    }
    // Members keep joining until a place among the rounds in flight is free
    // and the host holds the writer.
    auto free = [&] { return writing_.load() < kWriters; };
    if (!spinUntil(lock, free))
        writerFree_.wait(lock, free);
    ++writing_;
    std::vector<CounterDelta> sums;
    CloseRound close = [&]() -> const std::vector<CounterDelta>& {
        std::lock_guard<std::mutex> guard(mutex_);
        closeLocked(round, &sums);
        return sums;
    };
    std::vector<HostResult> results;
    lock.unlock();
    auto start = Clock::now();
    write(close, &results);
    auto took = Clock::now() - start;
    lock.lock();
    if (!round->closed) {  // a host that never closed it wrote nothing
        closeLocked(round, &sums);
        results.clear();
    }
    if (!sums.empty())
        lastWrite_ = std::chrono::duration_cast<std::chrono::nanoseconds>(took);
    results.resize(sums.size(), HostResult::failed);
    // Counters whose deltas summed to 0 were written by writing nothing.
    round->results.assign(round->sums.size(), HostResult::ok);
    for (std::size_t i = 0, j = 0; i < round->sums.size(); ++i)
        if (round->sums[i].delta != 0)
            round->results[i] = results[j++];
    round->done = true;
    --writing_;
    round->cv.notify_all();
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
    if (!mine->led) {
        lead(lock, mine, write);
    } else if (!spinUntil(lock, [&] { return mine->done.load(); })) {
        mine->cv.wait(lock, [&] { return mine->done.load(); });
    }
    for (Change& c : *changes)
        for (std::size_t i = 0; i < mine->sums.size(); ++i)
            if (mine->sums[i].counterDn == c.counterDn)
                c.result = mine->results[i];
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
