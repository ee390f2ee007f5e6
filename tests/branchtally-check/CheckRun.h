// Runs the built branchtally-check and keeps its status, stdout and stderr
// apart; shared by the tests that drive it against slapd.
#ifndef TESTS_BRANCHTALLY_CHECK_CHECKRUN_H
#define TESTS_BRANCHTALLY_CHECK_CHECKRUN_H

#include "tests/support/TestFiles.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace btchecktest {

struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

using qvtest::readFile;

// The tool running in the background.
struct Started {
    pid_t pid = -1;
    std::string outPath, errPath;
};

inline Started startCheck(const std::vector<std::string>& args) {
    char outPath[] = "/tmp/btcheck-outXXXXXX";
    char errPath[] = "/tmp/btcheck-errXXXXXX";
    int outFd = mkstemp(outPath), errFd = mkstemp(errPath);
    Started s;
    s.outPath = outPath;
    s.errPath = errPath;
    // Made before the fork: the child of a threaded process must not allocate.
    std::string path = BTCHECK_PATH;
    std::vector<std::string> copy(args);
    std::vector<char*> argv{&path[0]};
    for (std::string& a : copy)
        argv.push_back(&a[0]);
    argv.push_back(nullptr);
    s.pid = fork();
    if (s.pid == 0) {
        int null = open("/dev/null", O_RDONLY);
        dup2(null, 0);
        dup2(outFd, 1);
        dup2(errFd, 2);
        execv(path.c_str(), argv.data());
        _exit(127);
    }
    close(outFd);
    close(errFd);
    return s;
}

// Waits for it and collects what it wrote.
inline Outcome finishCheck(const Started& s) {
    Outcome r;
    int st = 0;
    if (s.pid > 0 && waitpid(s.pid, &st, 0) == s.pid && WIFEXITED(st))
        r.status = WEXITSTATUS(st);
    r.out = readFile(s.outPath);
    r.err = readFile(s.errPath);
    unlink(s.outPath.c_str());
    unlink(s.errPath.c_str());
    return r;
}

// Runs the tool with `args`; stdin is /dev/null.
inline Outcome runCheck(const std::vector<std::string>& args) { return finishCheck(startCheck(args)); }

inline std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::stringstream s(text);
    for (std::string l; std::getline(s, l);)
        out.push_back(l);
    return out;
}

}  // namespace btchecktest

#endif
