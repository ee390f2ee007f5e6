// One writer per counter at a time, writing the sum of what waits.
#include "plugins/branchtally/core/Combiner.h"

#include <thread>

namespace branchtally::core {

HostResult Combiner::add(const std::string& counterDn, std::int64_t delta, const Write& write) {
    std::unique_lock<std::mutex> lock(mutex_);
    // References into the map stay valid while this thread counts as a user.
    Slot& slot = slots_[counterDn];
    ++slot.users;
    if (!slot.open)
        slot.open = std::make_shared<Batch>();
    std::shared_ptr<Batch> mine = slot.open;
    mine->sum += delta;
    while (!mine->done) {
        if (slot.writing) {
            done_.wait(lock);
            continue;
        }
        // No write in flight, so this thread's delta is in the open batch.
        slot.writing = true;
        // A moment for deltas on their way to join this write.
        lock.unlock();
        std::this_thread::yield();
        lock.lock();
        std::shared_ptr<Batch> batch = std::move(slot.open);
        slot.open.reset();
        std::int64_t sum = batch->sum;
        HostResult result = HostResult::ok;
        if (sum != 0) {
            ++writes_;
            lock.unlock();
            result = write(sum);
            lock.lock();
        }
        batch->result = result;
        batch->done = true;
        slot.writing = false;
        done_.notify_all();
    }
    HostResult result = mine->result;
    if (--slot.users == 0)
        slots_.erase(counterDn);
    return result;
}

std::size_t Combiner::size() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return slots_.size();
}

std::uint64_t Combiner::writes() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return writes_;
}

}  // namespace branchtally::core
