/*
 * Keeps a file of counters that operations are about to change, so that a start after a kill knows
 * which ones to recount. open() reads what the last run left, beginRun() starts a fresh file, then
 * enter() and leave() run around the operations until close() ends the run. In memory, slots_
 * holds for a counter how many operations have it in flight and whether the file already has its
 * mark. Marks are appended, and they are dropped only by rewriting the whole file. The mutex
 * covers the slots, the descriptor and the damaged state, so a sync in one thread holds up the
 * others.
 */
#include "plugins/branchtally/core/Journal.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace branchtally::core {

namespace {

std::string failure(const std::string& what, const std::string& path, int error) {
    return what + " " + path + ": " + std::strerror(error);
}

// A write may take only part of the bytes, so the loop goes on from where it stopped. On false,
// part of the text may already be in the file.
bool writeAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// The whole file, or why it could not be had.
bool readJournalFile(const std::string& path, std::string* bytes, std::string* why) {
    // O_NOFOLLOW refuses a symbolic link as the last path component, and O_NONBLOCK keeps the open
    // from hanging on a FIFO before the file type is checked.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
        *why = errno == ENOENT ? "there is no journal " + path : failure("cannot open the journal", path, errno);
        return false;
    }
    struct stat st;
    bool ok = ::fstat(fd, &st) == 0;
    if (!ok)
        *why = failure("cannot read the journal", path, errno);
    else if (!S_ISREG(st.st_mode)) {
        *why = "the journal " + path + " is not a regular file";
        ok = false;
    } else if (static_cast<std::size_t>(st.st_size) > kJournalReadLimit) {
        *why = "the journal " + path + " is larger than it can be";
        ok = false;
    }
    char buffer[65536];
    while (ok) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            *why = failure("cannot read the journal", path, errno);
            ok = false;
        } else if (n == 0) {
            // The limit is tested again while reading because the file may have grown since
            // fstat().
            break;
        } else if (bytes->size() + static_cast<std::size_t>(n) > kJournalReadLimit) {
            *why = "the journal " + path + " is larger than it can be";
            ok = false;
        } else {
            bytes->append(buffer, static_cast<std::size_t>(n));
        }
    }
    ::close(fd);
    return ok;
}

// A new or renamed file's directory entry needs its own sync to last a power cut. "/a/j" gives
// "/a", "/j" gives "/", and a bare "j" gives ".".
bool syncDirectoryOf(const std::string& path) {
    std::string::size_type slash = path.rfind('/');
    std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

}  // namespace

Journal::Journal(std::string path, Options options) : path_(std::move(path)), options_(options) {}

Journal::~Journal() {
    if (fd_ >= 0)
        ::close(fd_);
}

JournalError Journal::open(const std::string& path, Options options, std::string_view currentStamp,
                           std::unique_ptr<Journal>* journal, JournalResolution* resolution) {
    if (path.empty() || path[0] != '/')
        return JournalError("the journal needs an absolute path, not \"" + path + "\"");
    std::string bytes;
    std::string why;
    // A missing or unreadable journal is no error here: the resolution becomes Everything, with
    // the reason. Nothing is written yet, so the old marks outlast a crash before beginRun().
    if (readJournalFile(path, &bytes, &why)) {
        *resolution = parseJournal(bytes, currentStamp);
    } else {
        *resolution = JournalResolution();
        resolution->kind = JournalResolution::Kind::Everything;
        resolution->why = why;
    }
    journal->reset(new Journal(path, options));
    return JournalError();
}

JournalError Journal::markChangedOffline(const std::string& path, std::string_view tool, JournalSync sync) {
    if (path.empty() || path[0] != '/')
        return JournalError("the journal needs an absolute path, not \"" + path + "\"");
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return JournalError(failure("cannot write the journal", path, errno));
    struct stat st;
    std::string record;
    // An empty or just created file needs the header first; otherwise the record is appended
    // behind what is there.
    if (::fstat(fd, &st) == 0 && st.st_size == 0)
        record = kJournalHeader;
    record += journalRecord('X', tool);
    bool ok = writeAll(fd, record) && (sync != JournalSync::Durable || ::fdatasync(fd) == 0);
    JournalError e = ok ? JournalError() : JournalError(failure("cannot write the journal", path, errno));
    ::close(fd);
    // Only a file that was empty can have a new name to make durable.
    if (ok && st.st_size == 0 && sync == JournalSync::Durable && !syncDirectoryOf(path))
        return JournalError(failure("cannot sync the directory of the journal", path, errno));
    return e;
}

// Writes a new file holding what is still in flight and puts it in place of
// the old one; the old file stays whole until the rename.
JournalError Journal::rewriteLocked(bool cleanStop, std::string_view stamp) {
    std::string content = kJournalHeader;
    bool inflight = false;
    // Slots nobody holds are dropped here, which is what removes their marks. A counter whose
    // operation never called leave() keeps its count, so its mark survives each rewrite.
    for (auto it = slots_.begin(); it != slots_.end();) {
        if (it->second.inflight > 0) {
            content += journalRecord('M', it->first);
            it->second.marked = true;
            inflight = true;
            ++it;
        } else {
            it = slots_.erase(it);
        }
    }
    // With a counter still in flight the clean-stop record is left out, even on a clean stop.
    if (cleanStop && !inflight)
        content += journalRecord('C', stamp);
    const bool durable = options_.sync == JournalSync::Durable;
    std::string next = path_ + ".new";
    int fd = ::open(next.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return JournalError(failure("cannot write the journal", next, errno));
    // The content is synced before the rename, so that a power cut cannot leave the final name on
    // a file whose data was lost.
    if (!writeAll(fd, content) || (durable && ::fdatasync(fd) != 0)) {
        JournalError e(failure("cannot write the journal", next, errno));
        ::close(fd);
        ::unlink(next.c_str());
        return e;
    }
    if (::rename(next.c_str(), path_.c_str()) != 0) {
        JournalError e(failure("cannot put in place the journal", path_, errno));
        ::close(fd);
        ::unlink(next.c_str());
        return e;
    }
    // The new file is in place: marks go there from now on.
    if (fd_ >= 0)
        ::close(fd_);
    // The descriptor follows the file through the rename, and O_APPEND puts later marks after the
    // content just written.
    fd_ = fd;
    lastRewrite_ = std::chrono::steady_clock::now();
    if (durable && !syncDirectoryOf(path_)) {
        damaged_ = true;  // the rename may not last a power cut: try again
        return JournalError(failure("cannot sync the directory of the journal", path_, errno));
    }
    damaged_ = false;
    return JournalError();
}

// On a newly opened journal there are no slots, so this leaves the header alone and discards the
// last run's marks. Any repair based on them must be done first.
JournalError Journal::beginRun() {
    std::lock_guard<std::mutex> lock(mutex_);
    return rewriteLocked(false, {});
}

JournalError Journal::enter(const std::vector<std::string>& counters) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (fd_ < 0)
        return JournalError("the journal " + path_ + " is not open for writing");
    // Done before any count is raised, so a failed rewrite leaves nothing to undo.
    if (damaged_) {
        if (JournalError e = rewriteLocked(false, {}))
            return e;
    }
    std::string batch;
    std::vector<Slot*> fresh;
    for (const std::string& dn : counters) {
        Slot& slot = slots_[dn];
        ++slot.inflight;
        if (!slot.marked) {
            batch += journalRecord('M', dn);
            slot.marked = true;
            fresh.push_back(&slot);
        }
    }
    // A counter that is already marked costs no write and no sync. If two operations enter the
    // same DN, the first writes the mark and the second only raises the count to 2.
    if (batch.empty())
        return JournalError();
    if (writeAll(fd_, batch) && (options_.sync != JournalSync::Durable || ::fdatasync(fd_) == 0))
        return JournalError();
    JournalError e(failure("cannot write the journal", path_, errno));
    // Only marks from this batch are taken back, but each count is. A torn record may now end the
    // file, so damaged_ makes the next enter() rewrite it instead of appending.
    for (Slot* slot : fresh)
        slot->marked = false;
    for (const std::string& dn : counters)
        --slots_[dn].inflight;
    damaged_ = true;
    return e;
}

void Journal::leave(const std::vector<std::string>& counters) {
    std::lock_guard<std::mutex> lock(mutex_);
    bool idle = false;
    for (const std::string& dn : counters) {
        auto it = slots_.find(dn);
        if (it == slots_.end() || it->second.inflight == 0)
            continue;
        if (--it->second.inflight == 0)
            idle = true;
    }
    if (!idle || fd_ < 0)
        return;
    // Rewrites from here are spaced by settleEvery. Until one happens an idle counter stays
    // marked, so entering it again is free; the price is a needless recount after a kill.
    if (std::chrono::steady_clock::now() - lastRewrite_ < options_.settleEvery)
        return;
    // A failed rewrite leaves the old file, whose marks are a superset.
    (void)rewriteLocked(false, {});
}

JournalError Journal::close(std::string_view stamp) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (fd_ < 0)
        return JournalError("the journal " + path_ + " was not running");
    JournalError e = rewriteLocked(true, stamp);
    ::close(fd_);
    // Closed even if the rewrite failed: from here enter() is refused and leave() only lowers
    // counts.
    fd_ = -1;
    return e;
}

}  // namespace branchtally::core
