// Entries scanned, the rate and the elapsed time, on stderr.
#ifndef BRANCHTALLY_CHECK_PROGRESS_H
#define BRANCHTALLY_CHECK_PROGRESS_H

#include <chrono>
#include <cstdint>
#include <cstdio>

namespace btcheck {

class Progress {
public:
    // On a terminal the line is rewritten in place; elsewhere (when asked for)
    // a line is written every few seconds.
    Progress(std::FILE* out, bool terminal);
    void add(uint64_t entries);
    // Writes the final figures and ends the line.
    void finish();
    uint64_t total() const { return total_; }

private:
    void show(bool last);

    std::FILE* out_;
    bool terminal_;
    uint64_t total_ = 0;
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point lastShown_;
};

}  // namespace btcheck

#endif
