// Stopping an instance: its pid file, a check that the process really is the
// instance's, SIGTERM through a pidfd, and a bounded wait.
//
// The pid file is reached from the server root's descriptor without
// following a link at any step, and the process is held by a pidfd from
// before the identity check until the signal, so that neither a planted link
// nor a recycled pid can turn the signal onto another process.
#include "setup/text/ShownText.h"
#include "setup/util/InstanceProcess.h"
#include "setup/util/OwnedFd.h"
#include "setup/util/PidFile.h"
#include "platform/standin.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <string>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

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
    ProcessMatch match = inspectInstanceProcess(found.pid, found.dir, found.instance.get(), why);
    // The pidfd has held the process since before the check: if it still
    // runs, the check was about this very process.
    if (hasEnded(held.get(), 0))
        return -3;
    if (match == ProcessMatch::CannotTell) {
        say("Error: process " + std::to_string(found.pid) + " of the pid file " + why +
            ", so whether it is the instance's cannot be told and it cannot be stopped safely");
        return -1;
    }
    if (match == ProcessMatch::NotInstance) {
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
    if (pidfdSignal(pidfd.get(), SIGTERM) != 0) {
        if (errno == ESRCH)
            return -3;
        say(std::string("Error: the instance's process could not be signalled: ") + strerror(errno));
        return -1;
    }
    if (signalledHook)
        signalledHook();
    long waitMs = stopTimeoutMs > 0x7fffffff ? 0x7fffffff : stopTimeoutMs;
    return hasEnded(pidfd.get(), static_cast<int>(waitMs)) ? 0 : -2;
}
