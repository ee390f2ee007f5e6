// Stopping an instance: its pid file, SIGTERM, and a bounded wait.
#include "platform/admin.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <sys/types.h>
#include <unistd.h>

namespace {
long stopTimeoutMs = 30000;

// A zombie has ended; only its parent's wait is missing.
bool isGone(pid_t pid) {
    if (kill(pid, 0) != 0 && errno == ESRCH) return true;
    char path[64];
    snprintf(path, sizeof path, "/proc/%ld/stat", static_cast<long>(pid));
    FILE* f = fopen(path, "r");
    if (!f) return errno == ENOENT;
    char buf[512];
    size_t n = fread(buf, 1, sizeof buf - 1, f);
    fclose(f);
    buf[n] = '\0';
    // "pid (comm) S ...": the state follows the last ")"
    const char* close = strrchr(buf, ')');
    return close && close[1] == ' ' && close[2] == 'Z';
}

// -3: no pid file (also when the install root is no directory); -1:
// unreadable or not a pid; else the pid.
long readPid(const std::string& file) {
    int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return errno == ENOENT || errno == ENOTDIR ? -3 : -1;
    char buf[32];
    ssize_t n = read(fd, buf, sizeof buf - 1);
    close(fd);
    if (n <= 0) return -1;
    buf[n] = '\0';
    char* end = nullptr;
    errno = 0;
    long pid = strtol(buf, &end, 10);
    while (*end == '\n' || *end == '\r' || *end == ' ' || *end == '\t') ++end;
    // 0, 1 and negative values would signal a group or everything.
    if (errno != 0 || end == buf || *end != '\0' || pid <= 1) return -1;
    return pid;
}

long nowMs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000L + ts.tv_nsec / 1000000L;
}
}  // namespace

extern "C" void qvadm_set_stop_timeout_ms(long ms) { stopTimeoutMs = ms < 0 ? 0 : ms; }

extern "C" int ds_bring_down_server(void) {
    // With no instance designated there is nothing that could be running.
    if (!ds_get_server_name() && !ds_get_cgi_var("InstanceName")) return -3;
    const char* root = ds_get_install_root();
    if (!root) return -1;
    long pid = readPid(std::string(root) + "/" + QVADM_PID_FILE);
    if (pid < 0) return static_cast<int>(pid);
    pid_t p = static_cast<pid_t>(pid);
    if (isGone(p)) return -3;
    if (kill(p, SIGTERM) != 0) return errno == ESRCH ? -3 : -1;
    long deadline = nowMs() + stopTimeoutMs;
    for (;;) {
        if (isGone(p)) return 0;
        if (nowMs() >= deadline) return -2;
        usleep(10000);
    }
}
