// Scratch directories and small file helpers for the setup utility tests.
#ifndef TESTS_SETUP_UTIL_UTIL_TESTDIR_H
#define TESTS_SETUP_UTIL_UTIL_TESTDIR_H

#include "setup/util/SetupMemory.h"
#include "tests/support/ScratchDir.h"
#include "tests/support/TestFiles.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

namespace utiltest {

using TempDir = qvtest::ScratchDir;

inline void writeFile(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

using qvtest::readFile;

// The text of a malloc'ed result released with setupFree, "(null)" for none.
inline std::string take(char* s) {
    std::string out = s != nullptr ? s : "(null)";
    setupFree(s);
    return out;
}

inline bool exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// Runs `body` in a child that is not root (it drops to nobody, 65534, when
// started as root) and returns what `body` returned, or -1000 when the child
// failed to report.
inline int asNobody(const std::function<int()>& body) {
    int fds[2];
    if (pipe(fds) != 0)
        return -1000;
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
            _exit(1);
        int result = body();
        ssize_t n = write(fds[1], &result, sizeof result);
        _exit(n == static_cast<ssize_t>(sizeof result) ? 0 : 1);
    }
    close(fds[1]);
    int result = -1000;
    if (pid < 0 || read(fds[0], &result, sizeof result) != static_cast<ssize_t>(sizeof result))
        result = -1000;
    close(fds[0]);
    int status = 0;
    if (pid > 0)
        waitpid(pid, &status, 0);
    return result;
}

}  // namespace utiltest

#endif
