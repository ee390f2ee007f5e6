#include "remover/StopCheck.h"

#include "platform/admin.h"
#include "setup/util/InstanceProcess.h"
#include "setup/util/OwnedFd.h"
#include "setup/util/PidFile.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <string>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

bool refuse(std::string line, std::string& why) {
    // the pid file's reasons are written as lines of their own
    const std::string prefix = "Error: ";
    if (line.compare(0, prefix.size(), prefix) == 0)
        line.erase(0, prefix.size());
    why = line;
    return false;
}

bool hasEnded(int pidfd) {
    pollfd p{pidfd, POLLIN, 0};
    return poll(&p, 1, 0) > 0;
}

}  // namespace

bool canTellWhetherInstanceRuns(std::string& why) {
    why.clear();
    const char* named = ds_get_server_name();
    if (!named)
        named = ds_get_cgi_var("InstanceName");
    // With no instance designated there is nothing that could be running.
    if (!named)
        return true;
    std::string id = named;
    const char* base = getenv("WARBLET_ROOT");
    const char* root = ds_get_install_root();
    std::string dir = root ? root : "";
    long pid = 0;
    int instanceFd = -1;
    std::string reason;
    int rc = readInstancePid(base, id.c_str(), root, &pid, &instanceFd, &reason);
    OwnedFd instance(instanceFd);
    if (rc == -3)
        return true;
    if (rc != 0)
        return refuse(reason, why);
    // The stop holds the process by a pidfd; one that cannot be had leaves
    // the stop unable to tell.
    OwnedFd pidfd(static_cast<int>(syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0)));
    if (!pidfd.ok()) {
        int err = errno;
        if (err == ESRCH)
            return true;
        return refuse("could not open process " + std::to_string(pid) + ": error = " + std::to_string(err), why);
    }
    std::string seen;
    ProcessMatch match = inspectInstanceProcess(pid, dir, instance.get(), seen);
    if (hasEnded(pidfd.get()))
        return true;
    if (match == ProcessMatch::CannotTell)
        return refuse("process " + std::to_string(pid) + " of the pid file " + seen +
                          ", so whether it is the instance's cannot be told",
                      why);
    // Signal 0 only asks whether the stop's SIGTERM would be let through.
    if (match == ProcessMatch::Instance &&
        syscall(SYS_pidfd_send_signal, pidfd.get(), 0, nullptr, 0) != 0 && errno != ESRCH)
        return refuse("process " + std::to_string(pid) + " of the instance may not be signalled by this user: " +
                      strerror(errno),
                      why);
    return true;
}
