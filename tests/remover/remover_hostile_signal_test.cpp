// SIGTERM, SIGHUP and SIGINT while the run waits: for a request body, for a
// configuration directory that never answers, for the instance to stop. Each
// ends the run with one status line and one line saying what was done, and a
// rerun finishes what was begun.
#include "RecordingListener.h"
#include "RemoverRun.h"

#include <gtest/gtest.h>

#include <csignal>

using removertest::linesStartingWith;
using removertest::pathExists;
using removertest::RunOptions;
using removertest::running;
using removertest::runRemover;
using removertest::ServerRoot;

namespace {
const std::string kHeader = "Content-type: text/html\n\n";

// A complete GET request. The stop cases use it for the interrupted run and again for the rerun;
// the other two waits replace it.
std::map<std::string, std::string> get(const ServerRoot& sr) {
    return {{"REQUEST_METHOD", "GET"},
            {"QUERY_STRING", "InstanceName=slapd-a"},
            {"SCRIPT_NAME", "/slapd-a/Tasks/Operation/Remove"},
            {"WARBLET_ROOT", sr.root()}};
}

enum class Wait { Body, ConfigDirectory, Stop };
}  // namespace

// Tries each of the three signals in each of the three waits. A case first arranges for the tool
// to block at one point, then compares its whole output, since what the final message may claim
// depends on how far the run had come.
TEST(HostileSignal, SignalsDuringAWait) {
    struct Case {
        Wait wait;
        int sig;
        const char* name;
    } cases[] = {
        {Wait::Body, SIGTERM, "SIGTERM"},
        {Wait::Body, SIGHUP, "SIGHUP"},
        {Wait::Body, SIGINT, "SIGINT"},
        {Wait::ConfigDirectory, SIGTERM, "SIGTERM"},
        {Wait::ConfigDirectory, SIGHUP, "SIGHUP"},
        {Wait::ConfigDirectory, SIGINT, "SIGINT"},
        {Wait::Stop, SIGTERM, "SIGTERM"},
        {Wait::Stop, SIGHUP, "SIGHUP"},
        {Wait::Stop, SIGINT, "SIGINT"},
    };
    for (const auto& c : cases) {
        const std::string label = std::string(c.name) + " while waiting for " +
                                  (c.wait == Wait::Body              ? "the body"
                                   : c.wait == Wait::ConfigDirectory ? "the configuration directory"
                                                                     : "the stop");
        ServerRoot sr;
        sr.addInstance("slapd-a");
        std::string dir = sr.instance("slapd-a");
        RunOptions o;
        o.signal = c.sig;
        o.signalAfterSeconds = 2;  // well inside each wait, also on a loaded machine
        o.killAfterSeconds = 60;
        std::map<std::string, std::string> env = get(sr);
        std::vector<std::string> args;
        // Declared outside the branch that fills it, because the listener has to outlive the
        // branch and keep its port open during the run.
        std::unique_ptr<removertest::RecordingListener> silent;
        pid_t server = 0;
        // This default fits the body wait, where the tool does not yet know which instance is
        // meant; the other branches put their own text in its place.
        std::string header = kHeader, said = "nothing was stopped or removed";
        if (c.wait == Wait::Body) {
            server = sr.run("slapd-a");
            // The length promises 50 bytes but only 20 come, and the input stays open, so the read
            // neither completes nor meets an end of input.
            env = {{"REQUEST_METHOD", "POST"}, {"CONTENT_LENGTH", "50"}, {"WARBLET_ROOT", sr.root()}};
            o.input = "InstanceName=slapd-a";
            o.holdInputOpen = true;
        } else if (c.wait == Wait::ConfigDirectory) {
            server = sr.run("slapd-a");
            silent.reset(new removertest::RecordingListener("127.0.0.1"));
            ASSERT_TRUE(silent->ok());
            std::string answers = sr.base() + "/answer.inf";
            // The directory timeout of 60 seconds is far beyond the signal at 2, so the wait
            // cannot run out by itself first.
            std::ofstream(answers) << "[uninstall]\nServerIdentifier = slapd-a\nServerRoot = " << sr.root()
                                   << "\nFullMachineName = h\nConfigDirectoryLdapURL = ldap://127.0.0.1:"
                                   << silent->port()
                                   << "/o=QuorvaneRoot\nConfigDirectoryAdminID = cn=admin\n"
                                      "ConfigDirectoryAdminPwd = secret\nConfigDirectoryTimeout = 60\n";
            args = {"-f", answers};
            // A run from an answer file is not a CGI request: it gets no request variables, and
            // its output is expected without the content-type header.
            env = {};
            header.clear();
            said = "the registration of slapd-a may be removed in part; its process and files are left in place; a "
                   "rerun finishes the removal";
        } else {
            // With SIGTERM ignored the stop cannot complete, which holds the tool in its wait
            // until its own signal arrives.
            removertest::ServerProcess deaf;
            deaf.ignoresTerm = true;
            server = removertest::startServerIn(dir, deaf);
            std::ofstream(dir + "/logs/pid") << server << "\n";
            said = "the server slapd-a may not have stopped and its files are left in place; a rerun finishes the "
                   "removal";
        }
        auto r = runRemover(args, env, o);
        EXPECT_EQ(r.status, 1) << label << "\n" << r.err;
        // Tells a run ended by the signal at 2 seconds from one that sat its wait out or had to be
        // killed at 60.
        EXPECT_LT(r.seconds, 10) << label;
        EXPECT_EQ(r.out, header + "VRC_ErrInfo: the run was ended by " + c.name + "; " + said + "\nVRC_STATUS: 1\n")
            << label;
        EXPECT_EQ(r.err, "Error: the run was ended by " + std::string(c.name) + "; " + said + "\n") << label;
        EXPECT_TRUE(pathExists(dir + "/db/sub/f")) << label;
        // Only the first two waits come before any attempt to stop the server, so only there must
        // it still run.
        if (c.wait != Wait::Stop) {
            EXPECT_TRUE(running(server)) << label;
        } else {
            // once the process is gone, the same request finishes the removal
            kill(server, SIGKILL);
            // Reaping matters: until then the killed process stays a zombie whose pid still
            // exists, and the rerun could take it for a live server.
            waitpid(server, nullptr, 0);
            auto again = runRemover({}, get(sr));
            EXPECT_EQ(again.status, 0) << label << "\n" << again.err;
            EXPECT_EQ(linesStartingWith(again.out, "VRC_STATUS: "), 1) << label;
            EXPECT_FALSE(pathExists(dir)) << label;
        }
    }
}
