// Progress on stderr, throttled so that showing it costs nothing measurable.
#include "branchtally-check/Progress.h"

namespace btcheck {

Progress::Progress(std::FILE* out, bool terminal)
    : out_(out), terminal_(terminal), start_(std::chrono::steady_clock::now()), lastShown_(start_) {}

void Progress::add(uint64_t entries) {
    total_ += entries;
    // Look at the clock only every so many entries.
    if ((total_ & 1023) != 0)
        return;
    auto now = std::chrono::steady_clock::now();
    auto gap = terminal_ ? std::chrono::milliseconds(250) : std::chrono::milliseconds(5000);
    if (now - lastShown_ < gap)
        return;
    lastShown_ = now;
    show(false);
}

void Progress::finish() { show(true); }

void Progress::show(bool last) {
    double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    double rate = elapsed > 0 ? static_cast<double>(total_) / elapsed : 0;
    std::fprintf(out_, "%sscanned %llu entries, %.0f entries/s, %.1f s elapsed%s", terminal_ ? "\r" : "",
                 static_cast<unsigned long long>(total_), rate, elapsed, terminal_ && !last ? "\033[K" : "\n");
    std::fflush(out_);
}

}  // namespace btcheck
