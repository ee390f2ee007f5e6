#include "platform/standin.h"
#include "tests/platform/StandinRoot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <memory>
#include <vector>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

class TempRoot : public platformtest::StandinRoot {
protected:
    void SetUp() override {
        platformtest::StandinRoot::SetUp();
        // The timeout outlives a test, and one test below lowers it to 300 ms, so each test starts
        // from 5 seconds again.
        qvadm_set_stop_timeout_ms(5000);
    }
    void writePid(const std::string& text) {
        std::string dir = root_ + "/slapd-a/logs";
        ASSERT_EQ(system(("mkdir -p '" + dir + "'").c_str()), 0);
        std::ofstream(dir + "/pid") << text;
    }
};

}  // namespace

TEST(InstanceLayout, ServerNameAndInstallRoot) {
    struct Case {
        const char* script;      // null: unset
        const char* root;        // null: unset
        const char* serverName;  // null: none
        // Null where no root can be formed, even if a name is still returned: ".." comes back as
        // the name but gives no path. Joining leaves no doubled slash, so "/srv/qv/" gives
        // "/srv/qv/slapd-a" and "/" gives "/slapd-a".
        const char* installRoot;
    } cases[] = {
        {"/slapd-a/Tasks/Operation/Remove", "/srv/qv", "slapd-a", "/srv/qv/slapd-a"},
        {"/slapd-a/Tasks/Operation/Remove", "/srv/qv/", "slapd-a", "/srv/qv/slapd-a"},
        {"/slapd-a/Tasks/Operation/Remove", "/", "slapd-a", "/slapd-a"},
        {"/slapd-a", "/srv/qv", "slapd-a", "/srv/qv/slapd-a"},
        {"//Tasks/Operation/Remove", "/srv/qv", "", nullptr},
        {"/../Tasks/Operation/Remove", "/srv/qv", "..", nullptr},
        {"/slapd-a/Tasks/Operation/Remove", "relative/qv", "slapd-a", nullptr},
        {"/slapd-a/Tasks/Operation/Remove", nullptr, "slapd-a", nullptr},
        {nullptr, "/srv/qv", nullptr, nullptr},
    };
    for (const auto& c : cases) {
        c.script ? setenv("SCRIPT_NAME", c.script, 1) : unsetenv("SCRIPT_NAME");
        c.root ? setenv("WARBLET_ROOT", c.root, 1) : unsetenv("WARBLET_ROOT");
        const char* name = ds_get_server_name();
        const char* root = ds_get_install_root();
        std::string label = std::string(c.script ? c.script : "-") + " " + (c.root ? c.root : "-");
        if (c.serverName) {
            ASSERT_NE(name, nullptr) << label;
            EXPECT_STREQ(ds_get_server_name(), c.serverName) << label;
        } else {
            EXPECT_EQ(name, nullptr) << label;
        }
        if (c.installRoot) {
            ASSERT_NE(root, nullptr) << label;
            EXPECT_STREQ(root, c.installRoot) << label;
        } else {
            EXPECT_EQ(root, nullptr) << label;
        }
    }
    unsetenv("SCRIPT_NAME");
    unsetenv("WARBLET_ROOT");
}

TEST_F(TempRoot, FileListLeavesOutDotEntries) {
    EXPECT_EQ(ds_get_file_list((root_ + "/missing").c_str()), nullptr);
    ASSERT_EQ(system(("mkdir -p '" + root_ + "/d/sub' && touch '" + root_ + "/d/f' '" + root_ + "/d/.h'").c_str()), 0);
    char** list = ds_get_file_list((root_ + "/d").c_str());
    ASSERT_NE(list, nullptr);
    // Directory order is not fixed, so the names are compared as a set. The hidden file .h must be
    // listed; "." and ".." must not.
    std::set<std::string> names;
    for (char** p = list; *p; ++p)
        names.insert(*p);
    qvadm_free_file_list(list);
    EXPECT_EQ(names, (std::set<std::string>{"sub", "f", ".h"}));
    // An empty directory gives a list holding just the closing null pointer, unlike a missing one,
    // which gives no list at all.
    char** empty = ds_get_file_list((root_ + "/d/sub").c_str());
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty[0], nullptr);
    qvadm_free_file_list(empty);
}

TEST_F(TempRoot, StopWithoutRunningProcessIsMinusThree) {
    EXPECT_EQ(ds_bring_down_server(), -3);  // no pid file
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
        _exit(0);
    // Until it is reaped, an ended child still holds its pid; after this wait the number names no
    // process.
    ASSERT_EQ(waitpid(child, nullptr, 0), child);
    writePid(std::to_string(child) + "\n");  // a process that has ended and been reaped
    EXPECT_EQ(ds_bring_down_server(), -3);
}

TEST_F(TempRoot, UnusablePidFileSignalsNothing) {
    long limit = 0;
    // The unique_ptr is a temporary that closes the file once the whole assertion has been
    // evaluated.
    ASSERT_EQ(fscanf(std::unique_ptr<FILE, int (*)(FILE*)>(fopen("/proc/sys/kernel/pid_max", "r"), fclose).get(), "%ld",
                     &limit),
              1);
    // Linux hands out pids below pid_max, so this number is well formed yet can name no process.
    std::string past = std::to_string(limit + 1);
    // Other tests show that one closing newline is accepted; a second one, a carriage return,
    // spaces and signs are not. Pid 1 is refused although such a process exists.
    for (std::string text : {"", "abc", "0", "1", "-1", "12x", "99999999999999999999",
                             "4294967297",  // 2^32 + 1: read into 32 bits it would be 1
                             "12\n\n", "12\r\n", " 12", "+12", "12 ", past.c_str()}) {
        writePid(text);
        EXPECT_EQ(ds_bring_down_server(), -1) << '"' << text << '"';
        EXPECT_EQ(qvadm_check_stop(), -1) << '"' << text << '"';
    }
    setenv("SCRIPT_NAME", "//Tasks/Operation/Remove", 1);
    EXPECT_EQ(ds_bring_down_server(), -1);  // an empty identifier designates no usable instance
    unsetenv("SCRIPT_NAME");
    EXPECT_EQ(ds_bring_down_server(), -3);  // none designated: nothing can be running
}

// A process that waits to be ended: from dir, with args on its command line.
pid_t spawn(const std::string& dir, const std::vector<std::string>& args, bool ignoreTerm = false) {
    // Tells the parent when the child has become the shell, so that no test inspects it while it
    // still carries the test program's command line.
    int ready[2];
    if (pipe(ready) != 0)
        return -1;
    pid_t child = fork();
    if (child == 0) {
        if (chdir(dir.c_str()) != 0)
            _exit(126);
        // An ignored signal stays ignored across exec, whereas a handler would be reset.
        if (ignoreTerm)
            signal(SIGTERM, SIG_IGN);
        close(ready[0]);
        // A successful exec closes this end, and so does _exit on failure. Either way the parent's
        // read ends, so a returned pid does not prove that the shell started.
        fcntl(ready[1], F_SETFD, FD_CLOEXEC);
        std::vector<char*> argv{const_cast<char*>("/bin/sh"), const_cast<char*>("-c"),
                                const_cast<char*>("while :; do sleep 1; done"), const_cast<char*>("stand-in")};
        for (const auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv("/bin/sh", argv.data());
        _exit(127);
    }
    // Were the parent to keep its copy of the write end, the read below would wait forever.
    close(ready[1]);
    char c;
    (void)!read(ready[0], &c, 1);  // returns at exec
    close(ready[0]);
    return child;
}

// Ends a child that should have been left alone; true when it was still running.
bool reapAlive(pid_t child) {
    // With WNOHANG, 0 means that the child exists and has not ended.
    bool running = waitpid(child, nullptr, WNOHANG) == 0;
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    return running;
}

TEST_F(TempRoot, OnlyTheInstancesProcessIsStopped) {
    struct Case {
        const char* label;
        std::string dir;                // where it runs; "@" the instance directory
        std::vector<std::string> args;  // "@" stands for the instance directory
        int expected;
    } cases[] = {
        {"runs from the instance directory", "@", {}, 0},
        {"runs from below it", "@/logs", {}, 0},
        {"names a file below it", "/", {"-f", "@/config"}, 0},
        {"names the directory", "/", {"@"}, 0},
        {"unrelated", "/", {}, -3},
        {"names a sibling that begins alike", "/", {"@x/config"}, -3},
        {"names the server root only", "/", {"@/.."}, -3},
    };
    for (const auto& c : cases) {
        std::string inst = root_ + "/slapd-a";
        // Makes the instance directory and its logs before the child tries to change into them.
        writePid("");
        ASSERT_EQ(system(("mkdir -p '" + inst + "x'").c_str()), 0);
        // For instance "@x/config" becomes <root>/slapd-a + "x/config", a path in the sibling
        // slapd-ax, which shares the prefix but is not below the instance.
        auto fill = [&](const std::string& t) { return t.compare(0, 1, "@") == 0 ? inst + t.substr(1) : t; };
        std::vector<std::string> args;
        for (const auto& a : c.args)
            args.push_back(fill(a));
        pid_t child = spawn(fill(c.dir), args);
        ASSERT_GT(child, 0);
        writePid(std::to_string(child) + "\n");
        // The check must leave the process running: the stop that follows still has to find it and
        // end it.
        EXPECT_EQ(qvadm_check_stop(), c.expected == 0 ? 0 : -3) << c.label;
        testing::internal::CaptureStderr();
        EXPECT_EQ(ds_bring_down_server(), c.expected) << c.label;
        std::string err = testing::internal::GetCapturedStderr();
        if (c.expected == 0) {
            int status = 0;
            // The child stays unreaped until here, so the stop has to take an ended but unreaped
            // process as gone, and must not reap it itself.
            ASSERT_EQ(waitpid(child, &status, 0), child) << c.label;
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << c.label;
            EXPECT_EQ(err, "") << c.label;
        } else {
            EXPECT_TRUE(reapAlive(child)) << c.label;
            EXPECT_NE(err.find("counts as not running"), std::string::npos) << c.label << ": " << err;
            // Exactly one line of explanation per refused stop.
            EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        }
    }
}

TEST_F(TempRoot, NeverTheCallerOrItsAncestors) {
    // The test process runs from the instance directory, so only the
    // ancestry rule keeps it from being stopped by its own child.
    std::string inst = root_ + "/slapd-a";
    writePid("");
    char here[4096];
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    // The working directory is inherited through fork, so both the child and its own child run
    // from the instance directory.
    ASSERT_EQ(chdir(inst.c_str()), 0);
    // "parent": a child of the test names its own parent, another process of
    // the instance directory (the test itself is pid 1 of its namespace).
    for (const char* who : {"self", "parent"}) {
        int out[2];
        ASSERT_EQ(pipe(out), 0);
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(out[0]);
            bool self = strcmp(who, "self") == 0;
            // For "self" no fork happens and the child itself takes the branch below. For "parent"
            // a grandchild takes it and writes the pid of the child, which waits and so stays
            // alive as its parent.
            pid_t caller = self ? 0 : fork();
            if (caller == 0) {
                writePid(std::to_string(self ? getpid() : getppid()));
                int rc = ds_bring_down_server();
                (void)!write(out[1], &rc, sizeof rc);
                _exit(0);
            }
            int status = 0;
            waitpid(caller, &status, 0);
            // Reached in the "parent" case alone. A signal to this process would end it before
            // this exit, which the test sees as WIFEXITED being false.
            _exit(WIFEXITED(status) ? 0 : 1);
        }
        close(out[1]);
        // A value that no stop returns, so a child that died without writing cannot pass for a
        // result.
        int rc = 99;
        EXPECT_EQ(read(out[0], &rc, sizeof rc), static_cast<ssize_t>(sizeof rc)) << who;
        close(out[0]);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << who << ": a process was signalled";
        EXPECT_EQ(rc, -3) << who;
    }
    ASSERT_EQ(chdir(here), 0);
}

TEST_F(TempRoot, PidFileReachedOnlyWithoutLinks) {
    // the process the pid files name runs from the root: only the links lead to it
    pid_t elsewhere = spawn("/", {});
    ASSERT_GT(elsewhere, 0);
    struct Case {
        const char* label;
        // PID stands for the pid of the process started above. Link targets are relative to the
        // directory holding the link, so "../../p" in slapd-a/logs leads to p in the server root.
        // Following a link would find an unrelated process and give -3; -1 shows that the file
        // itself was refused.
        std::string make;  // shell commands in the server root, after the instance directory was made
        int expected;
    } cases[] = {
        {"logs is a link",
         "mkdir outside && echo PID > outside/pid && rm -r slapd-a/logs && ln -s ../outside slapd-a/logs", -1},
        {"pid is a link", "echo PID > p && rm slapd-a/logs/pid && ln -s ../../p slapd-a/logs/pid", -1},
        {"pid is a FIFO", "rm slapd-a/logs/pid && mkfifo slapd-a/logs/pid", -1},
        {"pid is a directory", "rm slapd-a/logs/pid && mkdir slapd-a/logs/pid", -1},
        {"pid is too large", "head -c 4096 /dev/zero | tr '\\0' 1 > slapd-a/logs/pid", -1},
        {"logs is a file", "rm -r slapd-a/logs && echo PID > slapd-a/logs", -3},
    };
    for (const auto& c : cases) {
        // The quote closes before the star so that the shell expands it; each case starts from an
        // empty server root.
        ASSERT_EQ(system(("rm -rf '" + root_ + "'/*").c_str()), 0);
        writePid("");
        std::string make = c.make;
        for (size_t at; (at = make.find("PID")) != std::string::npos;)
            make.replace(at, 3, std::to_string(elsewhere));
        ASSERT_EQ(system(("cd '" + root_ + "' && " + make).c_str()), 0) << c.label;
        // Opening a FIFO for reading normally waits for a writer, and none comes here, so the time
        // is checked as well.
        auto start = std::chrono::steady_clock::now();
        testing::internal::CaptureStderr();
        EXPECT_EQ(ds_bring_down_server(), c.expected) << c.label;
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << c.label;
        if (c.expected == -1) {
            EXPECT_NE(err, "") << c.label;
        }
    }
    // One process serves all the cases and must have outlived every one of them.
    EXPECT_TRUE(reapAlive(elsewhere));
}

TEST_F(TempRoot, StopGivesUpOnAProcessThatStays) {
    writePid("");
    // It runs below the instance directory, so it qualifies for the stop, but ignores SIGTERM.
    pid_t child = spawn(root_ + "/slapd-a/logs", {}, true);
    writePid(std::to_string(child));
    qvadm_set_stop_timeout_ms(300);
    EXPECT_EQ(ds_bring_down_server(), -2);
    // Still running after -2: the stop gives up without turning to SIGKILL.
    EXPECT_TRUE(reapAlive(child));
}

TEST(Reports, StatusLines) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    ds_report_error(3, "/x/a.inf", "This file could not be opened.  A valid file must be given.");
    std::string out = testing::internal::GetCapturedStdout();
    std::string err = testing::internal::GetCapturedStderr();
    // The status lines go to standard output and the readable message to standard error. The
    // number passed in appears as the type, while the closing status is 1 for failure.
    EXPECT_EQ(out, "VRC_ErrType: 3\nVRC_ErrItem: /x/a.inf\n"
                   "VRC_ErrInfo: This file could not be opened.  A valid file must be given.\nVRC_STATUS: 1\n");
    EXPECT_EQ(err, "Error: /x/a.inf: This file could not be opened.  A valid file must be given.\n");
    testing::internal::CaptureStdout();
    // An empty text adds no line of its own; just the status remains.
    rpt_success("");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "VRC_STATUS: 0\n");
}
