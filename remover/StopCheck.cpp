#include "remover/StopCheck.h"

#include "platform/admin.h"
#include "setup/text/ShownText.h"
#include "setup/util/OwnedFd.h"
#include "setup/util/PidFile.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

bool refuse(const std::string& line) {
    fprintf(stderr, "%s\n", shown(line).c_str());
    fflush(stderr);
    return false;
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
    long pid = 0;
    std::string reason;
    int rc = readInstancePid(base, id.c_str(), root, &pid, nullptr, &reason);
    if (rc == -3)
        return true;
    if (rc != 0)
        return refuse(reason);
    // The stop holds the process by a pidfd; one that cannot be had leaves
    // the stop unable to tell.
    OwnedFd pidfd(static_cast<int>(syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0)));
    if (!pidfd.ok()) {
        int err = errno;
        if (err == ESRCH)
            return true;
        return refuse("Error: could not open process " + std::to_string(pid) + ": error = " + std::to_string(err));
    }
    return true;
}
