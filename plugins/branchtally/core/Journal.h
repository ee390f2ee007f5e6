// The in-flight journal: which counters may have changes that a kill could
// cut off between an entry's write and its counters' writes.
//
// An operation calls enter() with the counters it may change before the
// entry is written, and leave() once its counter writes are done. A counter
// is written to the file only when it goes from clean to dirty, so any number
// of operations on one counter share one mark; marks are dropped lazily, by
// rewriting the file with what is still in flight (a stale mark only costs a
// recount at the next start). With JournalSync::Durable a mark is on disk
// (fdatasync) before enter() returns; with PageCache it is in the page cache,
// which a killed process does not lose.
//
// At start, open() reads what the last run left and says what to repair; the
// marks stay in the file until beginRun(), so a start killed during its repair
// repairs again.
#ifndef PLUGINS_BRANCHTALLY_CORE_JOURNAL_H
#define PLUGINS_BRANCHTALLY_CORE_JOURNAL_H

#include "plugins/branchtally/core/JournalFormat.h"

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace branchtally::core {

// Empty on success; otherwise says what failed.
class [[nodiscard]] JournalError {
public:
    JournalError() = default;
    explicit JournalError(std::string message) : message_(std::move(message)) {}
    explicit operator bool() const { return !message_.empty(); }
    const std::string& message() const { return message_; }

private:
    std::string message_;
};

enum class JournalSync {
    Durable,    // fdatasync each mark: survives a power cut, like a synced database
    PageCache,  // no sync: survives a killed process, like a database with dbnosync
};

class Journal {
public:
    struct Options {
        JournalSync sync = JournalSync::Durable;
        // How often at most idle marks are dropped (0: whenever one is idle).
        std::chrono::milliseconds settleEvery{1000};
    };

    // Reads the journal at path (it need not exist) into *resolution. A file
    // that cannot be read is never an error: the resolution is Everything.
    [[nodiscard]] static JournalError open(const std::string& path, Options options, std::string_view currentStamp,
                                           std::unique_ptr<Journal>* journal, JournalResolution* resolution);

    // For a tool that opens the database without a server (slapadd): the
    // next start recounts every counter, whatever else the journal says.
    [[nodiscard]] static JournalError markChangedOffline(const std::string& path, std::string_view tool,
                                                         JournalSync sync);

    // Closes the file as it stands: leaving without close() is a kill.
    ~Journal();
    Journal(const Journal&) = delete;
    Journal& operator=(const Journal&) = delete;

    // The start's repair is done: the last run's marks are settled and
    // enter() may be called.
    [[nodiscard]] JournalError beginRun();

    // Before an operation touches the entry: its counters are marked. On
    // failure nothing is entered and the operation must not go on.
    [[nodiscard]] JournalError enter(const std::vector<std::string>& counters);
    // After the counter writes of an operation that entered the same list.
    void leave(const std::vector<std::string>& counters);

    // A clean stop: with nothing in flight the next start counts nothing and
    // compares stamp with the database's.
    [[nodiscard]] JournalError close(std::string_view stamp);

    const std::string& path() const { return path_; }

private:
    Journal(std::string path, Options options);
    struct Slot {
        int inflight = 0;
        bool marked = false;
    };
    JournalError rewriteLocked(bool cleanStop, std::string_view stamp);

    const std::string path_;
    const Options options_;
    std::mutex mutex_;
    int fd_ = -1;
    bool damaged_ = false;  // a failed append may have left a torn line
    std::unordered_map<std::string, Slot> slots_;
    std::chrono::steady_clock::time_point lastRewrite_;
};

}  // namespace branchtally::core

#endif
