/*
 * Stores DN pairs as lines of text in a note file and turns them back into pairs. Reading and
 * writing both open the directory first and reach the file through that descriptor, and neither
 * follows a link in the last part of a path. The reader hands out no pairs unless the whole text
 * passes its checks.
 */
#include "remover/PendingRemoval.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

const char* const kPendingRemovalFile = ".removal-pending";

namespace {

constexpr off_t kMaxNote = 16384;

// The instance directory itself, never through a link.
int openInstanceDir(const std::string& dir) {
    return open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

}  // namespace

bool readPendingRemoval(const std::string& instanceDir, std::vector<PendingPair>& pairs) {
    pairs.clear();
    int dir = openInstanceDir(instanceDir);
    if (dir < 0)
        return false;
    // O_NONBLOCK keeps a FIFO of this name from hanging the open; the file's type is checked
    // afterwards.
    int fd = openat(dir, kPendingRemovalFile, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    close(dir);
    if (fd < 0)
        return false;
    struct stat st;
    std::string text;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= kMaxNote) {
        // One byte over the limit, so that a file that grew after fstat shows up as too long and
        // is refused.
        char buf[kMaxNote + 1];
        ssize_t n = read(fd, buf, sizeof buf);
        if (n > 0 && n <= kMaxNote)
            text.assign(buf, static_cast<size_t>(n));
    }
    close(fd);
    // The loop below relies on this last newline: without it find would return npos, and nl + 1
    // would wrap to 0 and start over.
    if (text.empty() || text.back() != '\n')
        return false;
    std::vector<std::string> lines;
    for (size_t at = 0; at < text.size();) {
        size_t nl = text.find('\n', at);
        lines.push_back(text.substr(at, nl - at));
        if (lines.back().empty())
            return false;
        at = nl + 1;
    }
    if (lines.size() % 2 != 0)
        return false;
    for (size_t i = 0; i < lines.size(); i += 2)
        pairs.emplace_back(lines[i], lines[i + 1]);
    return true;
}

bool writePendingRemoval(const std::string& instanceDir, const std::vector<PendingPair>& pairs, std::string* why) {
    int dir = openInstanceDir(instanceDir);
    int fd =
        dir < 0 ? -1 : openat(dir, kPendingRemovalFile, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    // Saved before close can change it.
    int err = errno;
    if (dir >= 0)
        close(dir);
    std::string text;
    for (const PendingPair& p : pairs)
        text += p.first + "\n" + p.second + "\n";
    bool ok = fd >= 0 && write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    if (fd >= 0) {
        err = errno;
        // ok comes last, so fsync and close run even after a failed write.
        ok = fsync(fd) == 0 && ok;
        ok = close(fd) == 0 && ok;
    }
    if (!ok && why)
        *why = "could not write " + instanceDir + "/" + kPendingRemovalFile + ": error = " + std::to_string(err);
    return ok;
}
