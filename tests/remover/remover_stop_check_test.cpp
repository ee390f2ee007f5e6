// The check before the stop, in-process: which pid files let a removal go on.
// Processes are only looked up here, never signalled.
#include "platform/admin.h"
#include "remover/StopCheck.h"
#include "setup/util/PidFile.h"
#include "tests/platform/StandinRoot.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Returns the kernel's pid limit, or 0 when the file cannot be opened or holds no number. Callers
// have to check for 0 before they use it as a bound.
long pidMax() {
    long limit = 0;
    FILE* f = fopen("/proc/sys/kernel/pid_max", "r");
    if (f && fscanf(f, "%ld", &limit) != 1)
        limit = 0;
    if (f)
        fclose(f);
    return limit;
}

class StopCheck : public platformtest::StandinRoot {
protected:
    // A fatal failure in the base SetUp returns only from that function, so it has to be checked
    // here before root_ is used in a shell command.
    void SetUp() override {
        platformtest::StandinRoot::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_EQ(system(("mkdir -p '" + root_ + "/slapd-a/logs'").c_str()), 0);
    }
    // The temporary stream is closed at the end of the statement, so the text is in the file
    // before a following check reads it.
    void writePid(const std::string& text) { std::ofstream(root_ + "/slapd-a/logs/pid") << text; }
    // The check's outcome and its reason; it writes nothing itself.
    bool check(std::string& why) {
        testing::internal::CaptureStderr();
        bool ok = canTellWhetherInstanceRuns(why);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        return ok;
    }
};

}  // namespace

// The text must be digits with at most one newline after them, and the value must lie between 2
// and the limit, both included. Smaller values are no use as an instance's pid: 1 is init, and
// kill() takes 0 and -1 for groups of processes.
TEST(PidText, OnlyAPidFromTwoToTheLimit) {
    long limit = pidMax();
    ASSERT_GT(limit, 1);
    struct Case {
        std::string text;
        long pid;
    } cases[] = {
        {"12", 12},
        {"12\n", 12},
        {"2", 2},
        {"0012\n", 12},
        {std::to_string(limit), limit},
        {"", -1},
        {"\n", -1},
        {"abc", -1},
        {"0", -1},
        {"1", -1},
        {"-1", -1},
        {"12x", -1},
        {"99999999999999999999", -1},
        {"4294967297", -1},  // 2^32 + 1: read into 32 bits it would be 1
        {"12\n\n", -1},
        {"12\r\n", -1},
        {" 12", -1},
        {"+12", -1},
        {"12 ", -1},
        {std::to_string(limit + 1), -1},
        {std::string("1\0002", 3), -1},
    };
    // The length is passed along with the pointer, so a NUL inside the text counts as a bad
    // character and does not end it.
    for (const auto& c : cases)
        EXPECT_EQ(parsePidText(c.text.data(), c.text.size()), c.pid) << '"' << c.text << '"';
    EXPECT_EQ(parsePidText(nullptr, 0), -1);
}

// The check refuses only when it cannot tell. No pid file, a dead process, a running one and no
// designated instance are all clear answers, so each returns true with an empty reason.
TEST_F(StopCheck, NothingThatCanRunLetsTheRemovalGoOn) {
    std::string err;
    EXPECT_TRUE(check(err));  // no pid file
    EXPECT_EQ(err, "");
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
        _exit(0);
    // Until it is reaped, an ended child keeps its pid as a zombie and a lookup would still find
    // it.
    ASSERT_EQ(waitpid(child, nullptr, 0), child);
    writePid(std::to_string(child) + "\n");  // a process that has ended and been reaped
    EXPECT_TRUE(check(err));
    EXPECT_EQ(err, "");
    pid_t running = fork();
    ASSERT_GE(running, 0);
    if (running == 0) {
        pause();
        _exit(0);
    }
    // Only EXPECT checks stand between the successful fork and the kill. A failed ASSERT there
    // would leave the test early, with the child still paused.
    writePid(std::to_string(running) + "\n");  // a process that runs (whose it is, the stop decides)
    EXPECT_TRUE(check(err));
    EXPECT_EQ(err, "");
    kill(running, SIGKILL);
    ASSERT_EQ(waitpid(running, nullptr, 0), running);
    // With no instance designated, the unreadable pid file written next does not matter.
    unsetenv("SCRIPT_NAME");  // none designated
    writePid("not a pid");
    EXPECT_TRUE(check(err));
    EXPECT_EQ(err, "");
}

// Here something exists that might hide a running instance, so the check returns false with an
// exact reason. The linked pid file holds a well-formed 12 and is refused all the same, because it
// is a link. The FIFO has no writer, so a plain blocking open for reading would hang the test.
TEST_F(StopCheck, UnusablePidFilesStopTheRemoval) {
    std::string file = root_ + "/slapd-a/logs/pid";
    struct Case {
        const char* label;
        std::string make;  // shell commands in the server root
        std::string err;
    } cases[] = {
        {"no pid", "echo abc > slapd-a/logs/pid", "the pid file " + file + " does not hold a process id"},
        {"empty", ": > slapd-a/logs/pid", "the pid file " + file + " does not hold a process id"},
        {"too large", "head -c 4096 /dev/zero | tr '\\0' 1 > slapd-a/logs/pid",
         "the pid file " + file + " is not a small regular file"},
        {"a FIFO", "mkfifo slapd-a/logs/pid", "the pid file " + file + " is not a small regular file"},
        {"a link", "echo 12 > p && ln -s ../../p slapd-a/logs/pid",
         "the pid file " + file + " is a link or cannot be opened: error = 40"},
        {"logs is a link", "mkdir outside && rm -r slapd-a/logs && ln -s ../outside slapd-a/logs",
         root_ + "/slapd-a/logs is a link or cannot be opened"},
        {"the instance is a link", "mkdir -p elsewhere/logs && rm -r slapd-a && ln -s elsewhere slapd-a",
         "the instance directory " + root_ + "/slapd-a is a link or cannot be opened"},
    };
    for (const auto& c : cases) {
        // Cases replace whole directories with links, so the server root is emptied and rebuilt
        // each time. The asterisk stands outside the quotes so that the shell expands it.
        ASSERT_EQ(system(("rm -rf '" + root_ + "'/* && mkdir -p '" + root_ + "/slapd-a/logs'").c_str()), 0);
        ASSERT_EQ(system(("cd '" + root_ + "' && " + c.make).c_str()), 0) << c.label;
        std::string err;
        EXPECT_FALSE(check(err)) << c.label;
        EXPECT_EQ(err, c.err) << c.label;
    }
    setenv("SCRIPT_NAME", "//Tasks/Operation/Remove", 1);  // an empty identifier designates no usable directory
    std::string err;
    EXPECT_FALSE(check(err));
    EXPECT_EQ(err, "no usable instance directory is designated");
}

// A missing directory, or a file where one should be, means that there is no pid file to read. A
// link that leads to a file counts the same way, while the test above refuses one that leads to a
// directory.
TEST_F(StopCheck, MissingPlacesLetTheRemovalGoOn) {
    struct Case {
        const char* label;
        std::string make;
    } cases[] = {
        {"no instance directory", "rm -r slapd-a"},
        {"no logs directory", "rm -r slapd-a/logs"},
        {"logs is a file", "rm -r slapd-a/logs && echo 12 > slapd-a/logs"},
        {"the instance is a link to a file", "rm -r slapd-a && echo 12 > f && ln -s f slapd-a"},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(system(("rm -rf '" + root_ + "'/* && mkdir -p '" + root_ + "/slapd-a/logs'").c_str()), 0);
        ASSERT_EQ(system(("cd '" + root_ + "' && " + c.make).c_str()), 0) << c.label;
        std::string err;
        EXPECT_TRUE(check(err)) << c.label;
        EXPECT_EQ(err, "") << c.label;
    }
    // The last step up: the server root itself does not exist, which is also no reason to stop.
    setenv("WARBLET_ROOT", (root_ + "/missing").c_str(), 1);
    std::string err;
    EXPECT_TRUE(check(err));
    EXPECT_EQ(err, "");
}
