// Runs instance-remover as the administration server or a user would, with
// an environment of the test's choosing, and keeps what it wrote.
#ifndef QV_TESTS_REMOVER_REMOVERRUN_H
#define QV_TESTS_REMOVER_REMOVERRUN_H

#include "tests/support/ScratchDir.h"
#include "tests/support/TestFiles.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <grp.h>
#include <map>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace removertest {

struct RunResult {
    int status = -1;  // exit status, or -1 when it did not exit normally
    std::string out, err;
    double seconds = 0;  // how long it ran
    int signal = 0;      // the signal that ended it
};

// How a run gets its standard input and how long it may take.
struct RunOptions {
    std::string input;
    bool holdInputOpen = false;     // input through a pipe that stays open until the run ends
    int killAfterSeconds = 120;     // SIGKILL then (status -1)
    const char* program = nullptr;  // instance-remover unless given
    int signal = 0;                 // sent once, signalAfterSeconds into the run
    double signalAfterSeconds = 1;
};

using qvtest::readFile;

// env: the whole environment of the program (nothing is inherited but PATH).
inline RunResult runRemover(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
                            const RunOptions& options) {
    const std::string& input = options.input;
    RunResult r;
    qvtest::ScratchDir dir("qvrun");
    if (dir.path().empty())
        return r;
    std::string in = dir / "in", out = dir / "out", err = dir / "err";
    std::ofstream(in, std::ios::binary) << input;
    int held[2] = {-1, -1};
    if (options.holdInputOpen && pipe(held) != 0)
        return r;
    // Made before the fork: the child of a threaded process (a test with a
    // listener thread) must not allocate.
    std::vector<std::string> envText;
    if (const char* p = getenv("PATH"))
        envText.push_back(std::string("PATH=") + p);
    for (const char* keep : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
        if (const char* v = getenv(keep); v && !env.count(keep))
            envText.push_back(std::string(keep) + "=" + v);
    for (const auto& kv : env)
        envText.push_back(kv.first + "=" + kv.second);
    const char* program = options.program ? options.program : QV_REMOVER_EXE;
    std::vector<char*> argv{const_cast<char*>(program)}, envp;
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (auto& t : envText)
        envp.push_back(&t[0]);
    envp.push_back(nullptr);
    auto started = std::chrono::steady_clock::now();
    pid_t child = fork();
    if (child == 0) {
        int i = options.holdInputOpen ? held[0] : open(in.c_str(), O_RDONLY),
            o = open(out.c_str(), O_WRONLY | O_CREAT, 0600), e = open(err.c_str(), O_WRONLY | O_CREAT, 0600);
        if (i < 0 || o < 0 || e < 0)
            _exit(126);
        dup2(i, 0);
        dup2(o, 1);
        dup2(e, 2);
        execve(program, argv.data(), envp.data());
        _exit(127);
    }
    if (options.holdInputOpen) {
        close(held[0]);
        if (!input.empty() && write(held[1], input.data(), input.size()) < 0)
            perror("input");
    }
    int status = 0;
    bool ended = false, signalled = false;
    while (child > 0 && !ended) {
        pid_t w = waitpid(child, &status, WNOHANG);
        auto elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        if (w == child) {
            ended = true;
        } else if (options.signal && !signalled && elapsed >= options.signalAfterSeconds) {
            kill(child, options.signal);
            signalled = true;
        } else if (std::chrono::steady_clock::now() - started > std::chrono::seconds(options.killAfterSeconds)) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            ended = true;
        } else {
            usleep(5000);
        }
    }
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    if (options.holdInputOpen)
        close(held[1]);
    if (child > 0 && WIFEXITED(status))
        r.status = WEXITSTATUS(status);
    if (child > 0 && WIFSIGNALED(status))
        r.signal = WTERMSIG(status);
    r.out = readFile(out);
    r.err = readFile(err);
    if (!dir.remove())
        r.status = -2;
    return r;
}

inline RunResult runRemover(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
                            const std::string& input = std::string()) {
    RunOptions options;
    options.input = input;
    return runRemover(args, env, options);
}

// The number of lines that begin with text.
inline int linesStartingWith(const std::string& out, const std::string& text) {
    int n = 0;
    for (size_t at = 0; at < out.size();) {
        if (out.compare(at, text.size(), text) == 0)
            ++n;
        size_t nl = out.find('\n', at);
        if (nl == std::string::npos)
            break;
        at = nl + 1;
    }
    return n;
}

inline bool pathExists(const std::string& p) {
    struct stat st;
    return lstat(p.c_str(), &st) == 0;
}

// How a stand-in for an instance's process runs: as `user` (0: this
// process's), naming its directory on its command line, deaf to SIGTERM.
struct ServerProcess {
    uid_t user = 0;
    bool namesDir = false;
    bool ignoresTerm = false;
};

// Starts it from dir; the caller ends and reaps it.
inline pid_t startServerIn(const std::string& dir, const ServerProcess& how) {
    pid_t p = fork();
    if (p == 0) {
        if (chdir(dir.c_str()) != 0)
            _exit(126);
        if (how.ignoresTerm)
            signal(SIGTERM, SIG_IGN);
        if (how.user != 0 && (setgroups(0, nullptr) != 0 || setgid(how.user) != 0 || setuid(how.user) != 0))
            _exit(125);
        if (how.namesDir)
            execl("/bin/sh", "sh", "-c", "sleep 120; :", dir.c_str(), static_cast<char*>(nullptr));
        else
            execl("/bin/sleep", "sleep", "120", static_cast<char*>(nullptr));
        _exit(127);
    }
    return p;
}

// True while a child of this process runs.
inline bool running(pid_t p) { return waitpid(p, nullptr, WNOHANG) == 0; }

// A server root with instances: each one a directory holding a few files
// and, on request, the pid file of a process that stands in for the server.
class ServerRoot {
public:
    ServerRoot() : scratch_("qvroot"), base_(scratch_.path()) {
        root_ = base_ + "/root";
        mkdir(root_.c_str(), 0755);
        std::ofstream(base_ + "/beside") << "keep";
    }
    ~ServerRoot() {
        for (pid_t p : children_) {
            kill(p, SIGKILL);
            waitpid(p, nullptr, 0);
        }
        if (!scratch_.remove())
            perror("cleanup");
    }
    const std::string& base() const { return base_; }
    const std::string& root() const { return root_; }
    std::string instance(const std::string& id) const { return root_ + "/" + id; }

    void addInstance(const std::string& id) {
        std::string d = instance(id);
        std::string cmd = "mkdir -p '" + d + "/logs' '" + d + "/db/sub' && echo x > '" + d +
                          "/db/sub/f' && echo y > '" + d + "/config'";
        if (system(cmd.c_str()) != 0)
            perror("addInstance");
    }
    // Starts a process that ends on SIGTERM and records it in the pid file.
    // It runs from the instance directory, as the instance's process does.
    pid_t run(const std::string& id) {
        pid_t p = fork();
        if (p == 0) {
            if (chdir(instance(id).c_str()) != 0)
                _exit(126);
            execl("/bin/sleep", "sleep", "120", static_cast<char*>(nullptr));
            _exit(127);
        }
        children_.push_back(p);
        std::ofstream(instance(id) + "/logs/pid") << p << "\n";
        return p;
    }
    // True while the process runs (an ended child is reaped here, and then
    // forgotten, so that its number is never signalled again).
    bool alive(pid_t p) {
        auto it = std::find(children_.begin(), children_.end(), p);
        if (it == children_.end())
            return false;
        int st;
        if (waitpid(p, &st, WNOHANG) == p) {
            children_.erase(it);
            return false;
        }
        return kill(p, 0) == 0;
    }

private:
    qvtest::ScratchDir scratch_;
    std::string base_, root_;
    std::vector<pid_t> children_;
};

}  // namespace removertest

#endif
