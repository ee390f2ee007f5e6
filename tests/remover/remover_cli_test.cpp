// Command-line mode where no configuration directory is reached.
#include "RemoverRun.h"

#include <gtest/gtest.h>

using removertest::pathExists;
using removertest::runRemover;
using removertest::ServerRoot;

namespace {
std::string writeAnswers(const ServerRoot& sr, const std::string& text) {
    std::string path = sr.base() + "/answer.inf";
    std::ofstream(path) << text;
    return path;
}
}  // namespace

TEST(CommandLine, UnreadableAnswerFile) {
    ServerRoot sr;
    sr.addInstance("slapd-a");
    std::string missing = sr.base() + "/none.inf";
    auto r = runRemover({"-f", missing}, {{"WARBLET_ROOT", sr.root()}, {"SCRIPT_NAME", "/slapd-a/Tasks/Operation/Remove"},
                                          {"REQUEST_METHOD", "GET"}});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "VRC_ErrType: 3\nVRC_ErrItem: " + missing +
                         "\nVRC_ErrInfo: This file could not be opened.  A valid file must be given.\nVRC_STATUS: 1\n");
    EXPECT_EQ(r.err, "Error: " + missing + ": This file could not be opened.  A valid file must be given.\n");
    EXPECT_TRUE(pathExists(sr.instance("slapd-a") + "/config"));
}

TEST(CommandLine, AnyFirstArgumentStartingWithDashF) {
    // No LDAP values: the registration cannot be reached, the files still go.
    for (const char* flag : {"-f", "-fx", "-foo"}) {
        ServerRoot sr;
        sr.addInstance("slapd-a");
        pid_t server = sr.run("slapd-a");
        std::string answers = writeAnswers(sr, "[uninstall]\nServerIdentifier = slapd-a\nServerRoot = " + sr.root() + "\n");
        auto r = runRemover({flag, answers, "ignored"}, {});
        EXPECT_EQ(r.status, 0) << flag << r.err;
        EXPECT_EQ(r.out, "Server slapd-a was successfully removed\nVRC_STATUS: 0\n") << flag;  // no CGI header
        EXPECT_EQ(r.err, "Error: could not connect to the configuration directory ldap://:/: error = 145\n") << flag;
        EXPECT_FALSE(sr.alive(server)) << flag;
        EXPECT_FALSE(pathExists(sr.instance("slapd-a"))) << flag;
    }
}

TEST(CommandLine, IdentifierSurvivesTheQueryString) {
    // "+" and "&" would be decoded into another name on the way through QUERY_STRING.
    ServerRoot sr;
    sr.addInstance("a+b&c=d");
    sr.addInstance("a b");
    std::string answers = writeAnswers(sr, "ServerIdentifier = a+b&c=d\nServerRoot = " + sr.root() + "\n");
    auto r = runRemover({"-f", answers}, {});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Server a+b&c=d was successfully removed\nVRC_STATUS: 0\n");
    EXPECT_FALSE(pathExists(sr.instance("a+b&c=d")));
    EXPECT_TRUE(pathExists(sr.instance("a b") + "/config"));
}

TEST(CommandLine, UnsafeOrOversizedValuesAreRefused) {
    struct Case {
        const char* label;
        std::string keys;  // besides ServerIdentifier/ServerRoot when those are empty below
        std::string id, root;  // "@": the sandbox's root
        std::string reason;    // without " in FILE; ..."
    } cases[] = {
        {"dot-dot", "", "..", "@", "the instance identifier \"..\" is not a single directory name"},
        {"slash", "", "slapd-a/../../x", "@", "the instance identifier \"slapd-a/../../x\" is not a single directory name"},
        {"relative root", "", "slapd-a", "relative/root", "ServerRoot \"relative/root\" is not an absolute path"},
        {"long root", "", "slapd-a", "/" + std::string(520, 'r'), "the text for WARBLET_ROOT is longer than 511 characters"},
        {"long id", "", std::string(490, 'i'), "@", "the text for QUERY_STRING is longer than 511 characters"},
        {"long script name", "", std::string(480, 'i'), "@", "the text for SCRIPT_NAME is longer than 511 characters"},
        {"long port", "LDAPPort = 12345678901234567890\n", "slapd-a", "@",
         "the value of LDAPPort is longer than 19 characters"},
    };
    for (const auto& c : cases) {
        ServerRoot sr;
        sr.addInstance("slapd-a");
        pid_t server = sr.run("slapd-a");
        std::string root = c.root == "@" ? sr.root() : c.root;
        std::string answers =
            writeAnswers(sr, "[uninstall]\nServerIdentifier = " + c.id + "\nServerRoot = " + root + "\n" + c.keys);
        // an inherited request for the same instance must not be used instead
        auto r = runRemover({"-f", answers}, {{"WARBLET_ROOT", sr.root()}, {"REQUEST_METHOD", "GET"},
                                              {"QUERY_STRING", "InstanceName=slapd-a"},
                                              {"SCRIPT_NAME", "/slapd-a/Tasks/Operation/Remove"}});
        EXPECT_EQ(r.status, 1) << c.label;
        EXPECT_EQ(r.out, "") << c.label;
        EXPECT_EQ(r.err, "Error: " + c.reason + " in " + answers + "; nothing was stopped or removed\n") << c.label;
        EXPECT_TRUE(sr.alive(server)) << c.label;
        EXPECT_TRUE(pathExists(sr.instance("slapd-a") + "/db/sub/f")) << c.label;
    }
}

TEST(CommandLine, LongestValuesThatFit) {
    // 511 characters of "WARBLET_ROOT=" and the root fit exactly.
    ServerRoot sr;
    std::string root = sr.root();
    while (root.size() < 511 - 13) root += (root.size() % 200 == 0) ? '/' : 'r';  // components below NAME_MAX
    ASSERT_EQ(("WARBLET_ROOT=" + root).size(), 511u);
    ASSERT_EQ(system(("mkdir -p '" + root + "/slapd-a/x'").c_str()), 0);
    std::string answers = writeAnswers(sr, "ServerIdentifier = slapd-a\nServerRoot = " + root + "\nLDAPPort = 1234567890123456789\n");
    auto r = runRemover({"-f", answers}, {});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(pathExists(root + "/slapd-a"));
}

TEST(CommandLine, InheritedEnvironmentFillsWhatTheAnswerFileLacks) {
    // No ServerIdentifier: the one SCRIPT_NAME names; no ServerRoot: WARBLET_ROOT stays.
    ServerRoot sr;
    sr.addInstance("slapd-a");
    sr.addInstance("slapd-b");
    std::string answers = writeAnswers(sr, "[uninstall]\nFullMachineName = h\n");
    auto r = runRemover({"-f", answers}, {{"WARBLET_ROOT", sr.root()}, {"QUERY_STRING", "InstanceName=slapd-b"},
                                          {"SCRIPT_NAME", "/slapd-a/Tasks/Operation/Remove"}});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Server slapd-a was successfully removed\nVRC_STATUS: 0\n");
    EXPECT_FALSE(pathExists(sr.instance("slapd-a")));
    EXPECT_TRUE(pathExists(sr.instance("slapd-b") + "/config"));
}

TEST(CommandLine, NothingNamesTheInstance) {
    // The registration is still attempted (here without a directory to reach);
    // no process is stopped and no directory removed.
    ServerRoot sr;
    sr.addInstance("slapd-a");
    pid_t server = sr.run("slapd-a");
    std::string answers = writeAnswers(sr, "[uninstall]\nServerRoot = " + sr.root() + "\n");
    auto r = runRemover({"-f", answers}, {});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Server <undefined> was successfully removed\nVRC_STATUS: 0\n");
    EXPECT_EQ(r.err, "Error: could not connect to the configuration directory ldap://:/: error = 145\n");
    EXPECT_TRUE(sr.alive(server));
    EXPECT_TRUE(pathExists(sr.instance("slapd-a") + "/db/sub/f"));
}
