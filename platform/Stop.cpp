// Stopping an instance: its pid file, a check that the process really is the
// instance's, SIGTERM through a pidfd, and a bounded wait.
//
// The pid file is reached from the server root's descriptor without
// following a link at any step, and the process is held by a pidfd from
// before the identity check until the signal, so that neither a planted link
// nor a recycled pid can turn the signal onto another process.
#include "setup/text/ShownText.h"
#include "setup/util/OwnedFd.h"
#include "setup/util/PidFile.h"
#include "platform/standin.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <set>
#include <string>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#include <vector>

namespace {
long stopTimeoutMs = 30000;
void (*signalledHook)(void) = nullptr;

// The C library's header for these lacks C linkage here; the calls are thin.
int pidfdOpen(pid_t pid) { return static_cast<int>(syscall(SYS_pidfd_open, pid, 0)); }
int pidfdSignal(int pidfd, int sig) { return static_cast<int>(syscall(SYS_pidfd_send_signal, pidfd, sig, nullptr, 0)); }

void say(const std::string& line) {
    fprintf(stderr, "%s\n", shown(line).c_str());
    fflush(stderr);
}

struct PidLookup {
    int status;  // 0: pid found; -3: nothing can be running; -1: unusable
    long pid = 0;
    std::string dir;  // the instance directory as named
    OwnedFd instance;
};

void lookUpPid(PidLookup& r) {
    r.status = -1;
    const char* base = getenv("WARBLET_ROOT");
    const char* id = ds_get_server_name();
    if (!id)
        id = ds_get_cgi_var("InstanceName");
    const char* root = ds_get_install_root();
    if (root)
        r.dir = root;
    int fd = -1;
    std::string reason;
    r.status = readInstancePid(base, id, root, &r.pid, &fd, &reason);
    r.instance.reset(fd);
    if (!reason.empty())
        say(reason);
}

// This process and every process above it.
std::set<long> selfAndAncestors() {
    std::set<long> out;
    long p = getpid();
    while (p > 0 && out.insert(p).second) {
        std::string stat;
        if (FILE* f = fopen(("/proc/" + std::to_string(p) + "/stat").c_str(), "r")) {
            char buf[1024];
            size_t n = fread(buf, 1, sizeof buf - 1, f);
            fclose(f);
            stat.assign(buf, n);
        }
        // "pid (comm) S ppid ...": the state follows the last ")"
        size_t close = stat.rfind(')');
        if (close == std::string::npos)
            break;
        long parent = 0;
        if (sscanf(stat.c_str() + close + 1, " %*c %ld", &parent) != 1)
            break;
        p = parent;
    }
    return out;
}

// An absolute path with "." and ".." worked out, so that "dir/.." no longer
// looks like a path below dir; empty for a relative one.
std::string lexical(const std::string& path) {
    if (path.empty() || path[0] != '/')
        return std::string();
    std::vector<std::string> parts;
    for (size_t at = 1; at <= path.size();) {
        size_t end = path.find('/', at);
        if (end == std::string::npos)
            end = path.size();
        std::string part = path.substr(at, end - at);
        if (part == "..") {
            if (!parts.empty())
                parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        at = end + 1;
    }
    std::string out;
    for (const auto& p : parts)
        out += "/" + p;
    return out.empty() ? "/" : out;
}

bool isAtOrBelow(const std::string& path, const std::string& dir) {
    if (dir.empty())
        return false;
    return path == dir ||
           (path.size() > dir.size() && path.compare(0, dir.size(), dir) == 0 && path[dir.size()] == '/');
}

std::string linkText(const std::string& path) {
    char buf[4096];
    ssize_t n = readlink(path.c_str(), buf, sizeof buf);
    return n > 0 && static_cast<size_t>(n) < sizeof buf ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

// The instance's process runs from its directory or names it (or a file
// below it) on its command line.
bool belongsToInstance(long pid, const std::string& dir, int instanceFd) {
    std::string proc = "/proc/" + std::to_string(pid);
    std::string real = linkText("/proc/self/fd/" + std::to_string(instanceFd));
    std::string named = lexical(dir);
    struct stat cwd, inst;
    if (stat((proc + "/cwd").c_str(), &cwd) == 0 && fstat(instanceFd, &inst) == 0 && cwd.st_dev == inst.st_dev &&
        cwd.st_ino == inst.st_ino)
        return true;
    std::string cwdText = linkText(proc + "/cwd");
    if (isAtOrBelow(cwdText, real))
        return true;
    FILE* f = fopen((proc + "/cmdline").c_str(), "r");
    if (!f)
        return false;
    std::string args;
    char buf[4096];
    for (size_t n; (n = fread(buf, 1, sizeof buf, f)) > 0;)
        args.append(buf, n);
    fclose(f);
    for (size_t at = 0; at < args.size();) {
        size_t end = args.find('\0', at);
        if (end == std::string::npos)
            end = args.size();
        std::string arg = lexical(args.substr(at, end - at));
        if (isAtOrBelow(arg, named) || isAtOrBelow(arg, real))
            return true;
        at = end + 1;
    }
    return false;
}

bool hasEnded(int pidfd, int timeoutMs) {
    pollfd p{pidfd, POLLIN, 0};
    int rc;
    do
        rc = poll(&p, 1, timeoutMs);
    while (rc < 0 && errno == EINTR);
    return rc > 0;
}

// Finds the instance's process and holds it by *pidfd: 0 when it runs, -3
// when nothing of the instance runs, -1 when that cannot be told.
int findInstanceProcess(OwnedFd& pidfd, bool quiet) {
    // With no instance designated there is nothing that could be running.
    if (!ds_get_server_name() && !ds_get_cgi_var("InstanceName"))
        return -3;
    PidLookup found;
    lookUpPid(found);
    if (found.status != 0)
        return found.status;
    int fd = pidfdOpen(static_cast<pid_t>(found.pid));
    if (fd < 0) {
        if (errno == ESRCH)
            return -3;
        say("Error: could not open process " + std::to_string(found.pid) + ": error = " + std::to_string(errno));
        return -1;
    }
    OwnedFd held(fd);
    if (hasEnded(held.get(), 0))
        return -3;
    std::string why;
    if (selfAndAncestors().count(found.pid))
        why = "is this tool or one of its callers";
    else if (!belongsToInstance(found.pid, found.dir, found.instance.get()))
        why = "does not run from or name " + found.dir;
    // The pidfd has held the process since before the check: if it still
    // runs, the check was about this very process.
    if (hasEnded(held.get(), 0))
        return -3;
    if (!why.empty()) {
        if (!quiet)
            say("Note: process " + std::to_string(found.pid) + " of the pid file " + why +
                "; the instance counts as not running");
        return -3;
    }
    pidfd.reset(dup(held.get()));
    return pidfd.ok() ? 0 : -1;
}
}  // namespace

extern "C" long qvadm_parse_pid(const char* text, size_t length) { return parsePidText(text, length); }

extern "C" void qvadm_set_stop_timeout_ms(long ms) { stopTimeoutMs = ms < 0 ? 0 : ms; }

extern "C" void qvadm_set_stop_signalled_hook(void (*hook)(void)) { signalledHook = hook; }

extern "C" int qvadm_check_stop(void) {
    OwnedFd pidfd;
    return findInstanceProcess(pidfd, true);
}

extern "C" int ds_bring_down_server(void) {
    OwnedFd pidfd;
    int rc = findInstanceProcess(pidfd, false);
    if (rc != 0)
        return rc;
    if (pidfdSignal(pidfd.get(), SIGTERM) != 0)
        return errno == ESRCH ? -3 : -1;
    if (signalledHook)
        signalledHook();
    long waitMs = stopTimeoutMs > 0x7fffffff ? 0x7fffffff : stopTimeoutMs;
    return hasEnded(pidfd.get(), static_cast<int>(waitMs)) ? 0 : -2;
}
