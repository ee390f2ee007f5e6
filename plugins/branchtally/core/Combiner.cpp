// One writer at a time, writing the sums of what waits.
#include "plugins/branchtally/core/Combiner.h"

#include <thread>
#include <utility>

namespace branchtally::core {

std::int64_t* Combiner::sumFor(Round& r, const std::string& dn) {
    for (CounterDelta& s : r.sums)
        if (s.counterDn == dn)
            return &s.delta;
    r.sums.push_back({dn, 0});
    return &r.sums.back().delta;
}

// Called with no write in flight and the open round holding the caller's
// deltas; returns with that round done.
void Combiner::write(std::unique_lock<std::mutex>& lock, const Write& write) {
    writing_ = true;
    // A moment for deltas on their way to join this round.
    lock.unlock();
    std::this_thread::yield();
    lock.lock();
    std::shared_ptr<Round> round = std::move(open_);
    open_.reset();
    std::vector<CounterDelta> sums;
    for (const CounterDelta& s : round->sums)
        if (s.delta != 0)
            sums.push_back(s);
    std::vector<HostResult> results(sums.size(), HostResult::ok);
    if (!sums.empty()) {
        ++writes_;
        lock.unlock();
        write(sums, &results);
        lock.lock();
        results.resize(sums.size(), HostResult::failed);
    }
    // Counters whose deltas summed to 0 were written by writing nothing.
    round->results.assign(round->sums.size(), HostResult::ok);
    for (std::size_t i = 0, j = 0; i < round->sums.size(); ++i)
        if (round->sums[i].delta != 0)
            round->results[i] = results[j++];
    round->done = true;
    writing_ = false;
    round->cv.notify_all();
    // The next round has members waiting: one of them writes it.
    if (open_)
        open_->cv.notify_one();
}

void Combiner::add(std::vector<Change>* changes, const Write& write) {
    if (changes->empty())
        return;
    std::unique_lock<std::mutex> lock(mutex_);
    ++users_;
    if (!open_)
        open_ = std::make_shared<Round>();
    std::shared_ptr<Round> mine = open_;
    for (const Change& c : *changes)
        *sumFor(*mine, c.counterDn) += c.delta;
    while (!mine->done) {
        if (!writing_) {
            // No write in flight, so the open round is this operation's.
            this->write(lock, write);
            continue;
        }
        mine->cv.wait(lock);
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
