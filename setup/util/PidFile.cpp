/*
 * Reads an instance's process id by opening the server root, the instance directory, "logs" and
 * "pid" in turn, each relative to the descriptor above it, so renaming a directory midway cannot
 * switch the walk to another tree. Links below the root are refused. The result is 0 with a pid,
 * -3 without a reason when something on the way is missing, or -1 with a reason.
 */
#include "setup/util/PidFile.h"

#include "setup/util/OwnedFd.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

// A pid file holds a decimal number and perhaps a line break; anything
// longer than this is not one.
constexpr size_t kMaxPidFile = 32;

long pidLimit() {
    // Stays in force when pid_max cannot be read or holds no usable number.
    long limit = 4194304;  // the kernel's ceiling
    if (FILE* f = fopen("/proc/sys/kernel/pid_max", "r")) {
        long v = 0;
        if (fscanf(f, "%ld", &v) == 1 && v > 1)
            limit = v;
        fclose(f);
    }
    return limit;
}

// Opens one directory level below dirFd without following a link.
// -3 when it is missing or is no directory at all, -1 for a link or error.
int openLevel(int dirFd, const char* name, int& out) {
    out = openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (out >= 0)
        return 0;
    int err = errno;
    if (err == ENOENT)
        return -3;
    struct stat st;
    // Both error codes can come from a link as well as from a plain file, so the entry itself is
    // looked at to tell them apart.
    if ((err == ENOTDIR || err == ELOOP) && fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISLNK(st.st_mode)) {
            struct stat target;
            // a link to something that is no directory could hold no pid file either
            if (fstatat(dirFd, name, &target, 0) != 0 || !S_ISDIR(target.st_mode))
                return -3;
            return -1;
        }
        return -3;
    }
    return -1;
}

}  // namespace

long parsePidText(const char* text, size_t length) {
    if (!text)
        return -1;
    size_t n = length;
    // One line break is accepted: "123\n" gives 123, while "123\n\n" gives -1.
    if (n > 0 && text[n - 1] == '\n')
        --n;
    // Ten digits fit a 64-bit long, so the sum below cannot overflow there before the limit is
    // checked.
    if (n == 0 || n > 10)
        return -1;
    long v = 0;
    for (size_t i = 0; i < n; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return -1;
        v = v * 10 + (text[i] - '0');
    }
    // 0 and 1 are refused: 0 names no single process and 1 is init.
    return v >= 2 && v <= pidLimit() ? v : -1;
}

int readInstancePid(const char* serverRoot, const char* id, const char* instanceDir, long* pid, int* instanceFd,
                    std::string* reason) {
    *pid = 0;
    // Outputs are reset before the first check, so a failing return leaves no stale pid or
    // descriptor.
    if (instanceFd)
        *instanceFd = -1;
    reason->clear();
    if (!serverRoot || !id || !instanceDir) {
        *reason = "Error: no usable instance directory is designated";
        return -1;
    }
    std::string dir = instanceDir;
    OwnedFd baseFd(open(serverRoot, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!baseFd.ok()) {
        int err = errno;
        // Without a server root there can be no instance, which counts as missing, not as an
        // error.
        if (err == ENOENT || err == ENOTDIR)
            return -3;
        *reason =
            "Error: could not open the server root " + std::string(serverRoot) + ": error = " + std::to_string(err);
        return -1;
    }
    int fd = -1;
    int rc = openLevel(baseFd.get(), id, fd);
    if (rc != 0) {
        if (rc == -1)
            *reason = "Error: the instance directory " + dir + " is a link or cannot be opened";
        return rc;
    }
    OwnedFd inst(fd);
    // `fd` can be reused because inst already owns the descriptor it held.
    rc = openLevel(inst.get(), "logs", fd);
    if (rc != 0) {
        if (rc == -1)
            *reason = "Error: " + dir + "/logs is a link or cannot be opened";
        return rc;
    }
    OwnedFd logs(fd);
    // Non-blocking: a FIFO put in its place must not hold the run.
    OwnedFd pidFile(openat(logs.get(), "pid", O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    std::string file = dir + "/logs/pid";
    if (!pidFile.ok()) {
        int err = errno;
        if (err == ENOENT)
            return -3;
        *reason = "Error: the pid file " + file + " is a link or cannot be opened: error = " + std::to_string(err);
        return -1;
    }
    struct stat st;
    // Checked on the open descriptor, so the file tested is the very one read below.
    if (fstat(pidFile.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > static_cast<off_t>(kMaxPidFile)) {
        *reason = "Error: the pid file " + file + " is not a small regular file";
        return -1;
    }
    // One byte above the limit: a file that grew after the check yields 33 bytes and is refused,
    // not cut to a number that looks valid.
    char buf[kMaxPidFile + 1];
    ssize_t n = read(pidFile.get(), buf, sizeof buf);
    long found = n > 0 && static_cast<size_t>(n) <= kMaxPidFile ? parsePidText(buf, static_cast<size_t>(n)) : -1;
    if (found < 0) {
        *reason = "Error: the pid file " + file + " does not hold a process id";
        return -1;
    }
    *pid = found;
    // inst closes its own descriptor on return, so the caller gets a duplicate and has to close
    // it.
    if (instanceFd)
        *instanceFd = dup(inst.get());
    return 0;
}
