// Processes of the pid file that the removal cannot look at in whole: it may
// neither stop them nor take them for "not the instance's", so it removes
// nothing and says why in one line.
#include "RemoverRun.h"

#include <gtest/gtest.h>

using removertest::linesStartingWith;
using removertest::pathExists;
using removertest::RunOptions;
using removertest::running;
using removertest::runRemover;
using removertest::ServerRoot;

namespace {
const std::string kScript = "/slapd-a/Tasks/Operation/Remove";
constexpr uid_t kInstanceUser = 65534;
constexpr uid_t kToolUser = 65533;

std::map<std::string, std::string> request(const ServerRoot& sr) {
    return {{"REQUEST_METHOD", "GET"},
            {"QUERY_STRING", "InstanceName=slapd-a"},
            {"SCRIPT_NAME", kScript},
            {"WARBLET_ROOT", sr.root()}};
}

// A sanitizer started without /proc says so on standard error; the tool's
// own lines are what is counted.
std::string withoutSanitizerNotes(const std::string& err) {
    std::string out;
    for (size_t at = 0; at < err.size();) {
        size_t nl = err.find('\n', at);
        size_t end = nl == std::string::npos ? err.size() : nl + 1;
        if (err.compare(at, 2, "==") != 0)
            out.append(err, at, end - at);
        at = end;
    }
    return out;
}

enum class Tool { Root, OtherUser, ProcHidden };
}  // namespace

TEST(HostileProcess, ProcessesThatCannotBeInspectedStopTheRemoval) {
    struct Case {
        const char* label;
        Tool tool;
        uid_t serverUser;
        bool namesDir;
        int status;  // 0: stopped and removed; 1: refused, nothing touched
    } cases[] = {
        {"/proc hidden", Tool::ProcHidden, 0, false, 1},
        {"another user's process", Tool::OtherUser, kInstanceUser, false, 1},
        {"another user's process naming the instance", Tool::OtherUser, kInstanceUser, true, 1},
        // root can look at every process: it is seen to be the instance's and stopped
        {"another user's process, tool as root", Tool::Root, kInstanceUser, false, 0},
    };
    for (const auto& c : cases) {
        ServerRoot sr;
        sr.addInstance("slapd-a");
        std::string dir = sr.instance("slapd-a");
        // the tool's user may remove everything, so only the check can stop it
        ASSERT_EQ(system(("chmod 755 '" + sr.base() + "' && chown -R " + std::to_string(kToolUser) + " '" +
                          sr.root() + "'")
                             .c_str()),
                  0);
        removertest::ServerProcess how;
        how.user = c.serverUser;
        how.namesDir = c.namesDir;
        pid_t server = removertest::startServerIn(dir, how);
        ASSERT_GT(server, 0);
        std::ofstream(dir + "/logs/pid") << server << "\n";
        usleep(100000);  // until it has changed user and program
        RunOptions o;
        o.killAfterSeconds = 60;
        std::vector<std::string> args;
        if (c.tool == Tool::OtherUser) {
            o.program = "/usr/bin/setpriv";
            args = {"--reuid=" + std::to_string(kToolUser), "--regid=" + std::to_string(kToolUser), "--clear-groups",
                    QV_REMOVER_EXE};
        } else if (c.tool == Tool::ProcHidden) {
            o.program = "/usr/bin/unshare";
            args = {"--mount", "--propagation", "private", "/bin/sh", "-c",
                    "mount -t tmpfs hidden /proc && exec \"$0\"", QV_REMOVER_EXE};
        }
        auto env = request(sr);
        if (c.tool == Tool::ProcHidden)
            env["ASAN_OPTIONS"] = "detect_leaks=0";  // the leak check needs /proc
        auto r = runRemover(args, env, o);
        r.err = withoutSanitizerNotes(r.err);
        EXPECT_EQ(r.status, c.status) << c.label << "\n" << r.out << r.err;
        EXPECT_EQ(linesStartingWith(r.out, "VRC_STATUS: "), 1) << c.label << "\n" << r.out;
        if (c.status == 1) {
            EXPECT_TRUE(running(server)) << c.label;
            EXPECT_TRUE(pathExists(dir + "/db/sub/f")) << c.label;
            EXPECT_TRUE(pathExists(dir + "/config")) << c.label;
            EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << c.label << "\n" << r.err;
            EXPECT_NE(r.err.find("cannot be stopped safely"), std::string::npos) << c.label << "\n" << r.err;
            EXPECT_EQ(r.out.find("successfully"), std::string::npos) << c.label;
        } else {
            EXPECT_FALSE(pathExists(dir)) << c.label;
            waitpid(server, nullptr, 0);
        }
        kill(server, SIGKILL);
        waitpid(server, nullptr, 0);
        EXPECT_TRUE(pathExists(sr.base() + "/beside")) << c.label;
    }
}
