#include "remover/StopCheck.h"

#include "platform/admin.h"
#include "remover/PidText.h"
#include "remover/ShownText.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

// A pid file holds a decimal number and perhaps a line break; anything
// longer than this is not one.
constexpr size_t kMaxPidFile = 32;

class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0)
            close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    bool ok() const { return fd_ >= 0; }

private:
    int fd_;
};

bool refuse(const std::string& line) {
    fprintf(stderr, "%s\n", shown(line).c_str());
    fflush(stderr);
    return false;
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

bool canTellWhetherInstanceRuns() {
    const char* named = ds_get_server_name();
    if (!named)
        named = ds_get_cgi_var("InstanceName");
    // With no instance designated there is nothing that could be running.
    if (!named)
        return true;
    std::string id = named;
    const char* base = getenv("WARBLET_ROOT");
    const char* root = ds_get_install_root();
    if (!root || !base)
        return refuse("Error: no usable instance directory is designated");
    std::string dir = root;
    Fd baseFd(open(base, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!baseFd.ok()) {
        int err = errno;
        if (err == ENOENT || err == ENOTDIR)
            return true;
        return refuse("Error: could not open the server root " + std::string(base) +
                      ": error = " + std::to_string(err));
    }
    int fd = -1;
    int rc = openLevel(baseFd.get(), id.c_str(), fd);
    if (rc == -3)
        return true;
    if (rc != 0)
        return refuse("Error: the instance directory " + dir + " is a link or cannot be opened");
    Fd inst(fd);
    rc = openLevel(inst.get(), "logs", fd);
    if (rc == -3)
        return true;
    if (rc != 0)
        return refuse("Error: " + dir + "/logs is a link or cannot be opened");
    Fd logs(fd);
    // Non-blocking: a FIFO put in its place must not hold the run.
    Fd pidFile(openat(logs.get(), "pid", O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    std::string file = dir + "/logs/pid";
    if (!pidFile.ok()) {
        int err = errno;
        if (err == ENOENT)
            return true;
        return refuse("Error: the pid file " + file + " is a link or cannot be opened: error = " + std::to_string(err));
    }
    struct stat st;
    if (fstat(pidFile.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > static_cast<off_t>(kMaxPidFile))
        return refuse("Error: the pid file " + file + " is not a small regular file");
    char buf[kMaxPidFile + 1];
    ssize_t n = read(pidFile.get(), buf, sizeof buf);
    long pid = n > 0 && static_cast<size_t>(n) <= kMaxPidFile ? parsePidText(buf, static_cast<size_t>(n)) : -1;
    if (pid < 0)
        return refuse("Error: the pid file " + file + " does not hold a process id");
    // The stop holds the process by a pidfd; one that cannot be had leaves
    // the stop unable to tell.
    Fd pidfd(static_cast<int>(syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0)));
    if (!pidfd.ok()) {
        int err = errno;
        if (err == ESRCH)
            return true;
        return refuse("Error: could not open process " + std::to_string(pid) + ": error = " + std::to_string(err));
    }
    return true;
}
