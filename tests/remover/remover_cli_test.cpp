// Command-line mode runs that must stop before anything is removed: answer
// files that cannot be used, and a configuration directory that cannot be
// reached.
#include "RecordingListener.h"
#include "RemoverRun.h"

#include <gtest/gtest.h>

using removertest::linesStartingWith;
using removertest::pathExists;
using removertest::runRemover;
using removertest::ServerRoot;

namespace {
// Writes the text to answer.inf in the sandbox and replaces an earlier one. The stream is a
// temporary, so the file is flushed and closed before the path is returned and the remover opens
// it.
std::string writeAnswers(const ServerRoot& sr, const std::string& text) {
    std::string path = sr.base() + "/answer.inf";
    std::ofstream(path) << text;
    return path;
}

// Everything a removal needs, with a configuration directory that nobody
// listens for (port 1 on loopback).
std::string complete(const ServerRoot& sr, const std::string& id = "slapd-a") {
    return "[uninstall]\nServerIdentifier = " + id + "\nServerRoot = " + sr.root() +
           "\nFullMachineName = h\nLDAPHost = 127.0.0.1\nLDAPPort = 1\nSuffix = o=QuorvaneRoot\n"
           "ConfigDirectoryAdminID = admin\nConfigDirectoryAdminPwd = secret\n";
}

// The environment a caller may leave behind: it must never choose the target.
const std::map<std::string, std::string> kInherited = {{"REQUEST_METHOD", "GET"},
                                                       {"QUERY_STRING", "InstanceName=slapd-a"},
                                                       {"SCRIPT_NAME", "/slapd-a/Tasks/Operation/Remove"}};
}  // namespace

// The environment holds a complete CGI request for slapd-a. A run that fell back to it after
// failing to open the file would remove the instance, which the check on config at the end would
// show.
TEST(CommandLine, UnreadableAnswerFile) {
    ServerRoot sr;
    sr.addInstance("slapd-a");
    std::string missing = sr.base() + "/none.inf";
    auto env = kInherited;
    env["WARBLET_ROOT"] = sr.root();
    auto r = runRemover({"-f", missing}, env);
    EXPECT_EQ(r.status, 1);
    // The output begins with the error lines and no Content-type header, although REQUEST_METHOD
    // is set: -f decides the mode, not the environment.
    EXPECT_EQ(r.out, "VRC_ErrType: 3\nVRC_ErrItem: " + missing +
                         "\nVRC_ErrInfo: This file could not be opened.  A valid file must be given.\nVRC_STATUS: 1\n");
    EXPECT_EQ(r.err, "Error: " + missing + ": This file could not be opened.  A valid file must be given.\n");
    EXPECT_TRUE(pathExists(sr.instance("slapd-a") + "/config"));
}

// Each case gets a server root of its own with a running server. The last cases leave out
// FullMachineName too and still expect the complaint about the identifier, the root or the length,
// so those have to be reported even when later keys are missing.
TEST(CommandLine, AnswerFilesThatAreRefused) {
    // A case gives either a shell command or a text; with both empty, an empty file is written.
    // The limits are tested just past the edge where that is possible: 1048577 bytes against
    // 1048576, and a port of 20 characters against 19. The identifier of 490 characters is below
    // 511 by itself, so its refusal shows that the text around it in QUERY_STRING counts as well.
    struct Case {
        const char* label;
        std::string make;  // shell command in the sandbox that makes ./answer.inf; "" writes `text`
        std::string text;  // "@" stands for the server root
        std::string said;  // part of the refusal on standard error
    } cases[] = {
        {"a directory", "mkdir answer.inf", "", "not a regular file"},
        {"a FIFO", "mkfifo answer.inf", "", "not a regular file"},
        {"an endless device", "ln -s /dev/zero answer.inf", "", "not a regular file"},
        {"larger than the limit", "head -c 1048577 /dev/zero | tr '\\0' '#' > answer.inf", "", "larger than 1048576"},
        // refused from its size: reading 64 GiB would take the run's time
        {"a sparse file far larger", "truncate -s 64G answer.inf", "", "larger than 1048576"},
        {"empty", "", "", "has no ServerIdentifier"},
        {"garbage", "", std::string("\x01\x02\xff\xfe garbage\n[[[\n=\n", 18), "has no ServerIdentifier"},
        {"no identifier: the inherited request must not stand in", "",
         "ServerRoot = @\nFullMachineName = h\nConfigDirectoryAdminID = a\nConfigDirectoryAdminPwd = p\n",
         "has no ServerIdentifier"},
        {"no server root: the inherited one must not stand in", "",
         "ServerIdentifier = slapd-a\nFullMachineName = h\nConfigDirectoryAdminID = a\nConfigDirectoryAdminPwd = p\n",
         "has no ServerRoot"},
        {"no host name to find the registration by", "",
         "ServerIdentifier = slapd-a\nServerRoot = @\nConfigDirectoryAdminID = a\nConfigDirectoryAdminPwd = p\n",
         "has no FullMachineName"},
        {"no administrator", "", "ServerIdentifier = slapd-a\nServerRoot = @\nFullMachineName = h\n",
         "has no ConfigDirectoryAdminID"},
        {"no password", "",
         "ServerIdentifier = slapd-a\nServerRoot = @\nFullMachineName = h\nConfigDirectoryAdminID = a\n",
         "has no ConfigDirectoryAdminPwd"},
        {"dot-dot", "", "ServerIdentifier = ..\nServerRoot = @\n",
         "the instance identifier \"..\" is not a single directory name"},
        {"slash", "", "ServerIdentifier = slapd-a/../../x\nServerRoot = @\n",
         "the instance identifier \"slapd-a/../../x\" is not a single directory name"},
        {"control character", "", "ServerIdentifier = slapd-a\x1b[2J\nServerRoot = @\n",
         "the instance identifier \"slapd-a\\x1b[2J\" is not a single directory name"},
        {"relative root", "", "ServerIdentifier = slapd-a\nServerRoot = relative/root\n",
         "ServerRoot \"relative/root\" is not an absolute path"},
        {"long root", "", "ServerIdentifier = slapd-a\nServerRoot = /" + std::string(520, 'r') + "\n",
         "the text for WARBLET_ROOT is longer than 511 characters"},
        {"long id", "", "ServerIdentifier = " + std::string(490, 'i') + "\nServerRoot = @\n",
         "the text for QUERY_STRING is longer than 511 characters"},
        {"long port", "", "ServerIdentifier = slapd-a\nServerRoot = @\nLDAPPort = 12345678901234567890\n",
         "the value of LDAPPort is longer than 19 characters"},
    };
    for (const auto& c : cases) {
        ServerRoot sr;
        sr.addInstance("slapd-a");
        pid_t server = sr.run("slapd-a");
        std::string path = sr.base() + "/answer.inf";
        if (c.make.empty()) {
            std::string text = c.text;
            // Each round replaces the first "@" and searches again from the start, so the loop
            // ends only if the server root itself contains no "@".
            for (size_t at; (at = text.find('@')) != std::string::npos;)
                text.replace(at, 1, sr.root());
            std::ofstream(path) << text;
        } else {
            // The command runs inside the sandbox directory, so its relative answer.inf is the
            // same file as path.
            ASSERT_EQ(system(("cd '" + sr.base() + "' && " + c.make).c_str()), 0) << c.label;
        }
        // With the root added, the inherited variables form a valid request to remove slapd-a. Any
        // value taken from them in place of a missing key would cost the instance its files.
        auto env = kInherited;
        env["WARBLET_ROOT"] = sr.root();
        auto r = runRemover({"-f", path}, env);
        EXPECT_EQ(r.status, 1) << c.label;
        // Bounds the cases that could hang or drag on: opening a FIFO that has no writer blocks,
        // /dev/zero never ends, and the sparse file is 64 GiB long.
        EXPECT_LT(r.seconds, 10) << c.label;
        // The two counts together mean exactly one status line, and that it reports failure.
        EXPECT_EQ(linesStartingWith(r.out, "VRC_STATUS: "), 1) << c.label << "\n" << r.out;
        EXPECT_EQ(linesStartingWith(r.out, "VRC_STATUS: 1"), 1) << c.label << "\n" << r.out;
        EXPECT_NE(r.err.find(c.said), std::string::npos) << c.label << "\n" << r.err;
        EXPECT_NE(r.err.find("nothing was stopped or removed"), std::string::npos) << c.label << "\n" << r.err;
        // The process and a file deep in the tree are checked separately, since a run could stop
        // the server and still leave its files.
        EXPECT_TRUE(sr.alive(server)) << c.label;
        EXPECT_TRUE(pathExists(sr.instance("slapd-a") + "/db/sub/f")) << c.label;
    }
}

// Besides the values out of range, the list holds other spellings of a good port: 0x185 is 1*256 +
// 8*16 + 5 = 389, and +389 is the same number with a sign. Both must be refused, so plain decimal
// digits are the accepted form.
TEST(CommandLine, PortsOutsideTheRangeAreRefusedBeforeConnecting) {
    // 4294967685 is 389 + 2^32: cut to 32 bits it would reach a real server.
    struct Case {
        std::string keys;
        std::string said;
    } cases[] = {
        {"LDAPPort = 0\n", "LDAPPort \"0\" is not a port"},
        {"LDAPPort = 65536\n", "LDAPPort \"65536\" is not a port"},
        {"LDAPPort = 4294967685\n", "LDAPPort \"4294967685\" is not a port"},
        {"LDAPPort = -1\n", "LDAPPort \"-1\" is not a port"},
        {"LDAPPort = 0x185\n", "LDAPPort \"0x185\" is not a port"},
        {"LDAPPort = +389\n", "LDAPPort \"+389\" is not a port"},
        {"ConfigDirectoryLdapURL = ldap://127.0.0.1:4294967685/o=QuorvaneRoot\n", "names a port outside 1 to 65535"},
        {"ConfigDirectoryLdapURL = ldaps://127.0.0.1:65536/o=QuorvaneRoot\n", "names a port outside 1 to 65535"},
        {"ConfigDirectoryTimeout = 0\n", "ConfigDirectoryTimeout \"0\""},
        {"ConfigDirectoryTimeout = forever\n", "ConfigDirectoryTimeout \"forever\""},
    };
    for (const auto& c : cases) {
        ServerRoot sr;
        sr.addInstance("slapd-a");
        std::string answers = "[uninstall]\nServerIdentifier = slapd-a\nServerRoot = " + sr.root() +
                              "\nFullMachineName = h\nConfigDirectoryAdminID = a\nConfigDirectoryAdminPwd = p\n" +
                              c.keys;
        // The environment is empty here, so the answer file alone supplies the values.
        auto r = runRemover({"-f", writeAnswers(sr, answers)}, {});
        EXPECT_EQ(r.status, 1) << c.keys;
        EXPECT_NE(r.err.find(c.said), std::string::npos) << c.keys << r.err;
        // The message for a failed connection contains the word "connect". Its absence shows that
        // the value was refused before a connection was tried.
        EXPECT_EQ(r.err.find("connect"), std::string::npos) << c.keys << r.err;
        EXPECT_EQ(linesStartingWith(r.out, "VRC_STATUS: 1"), 1) << c.keys;
        EXPECT_TRUE(pathExists(sr.instance("slapd-a") + "/db/sub/f")) << c.keys;
    }
}

// The registration is dealt with first, then the process, then the files. A directory that cannot
// be reached therefore has to end the run while the server is alive and its files are complete.
TEST(CommandLine, UnreachableDirectoryRemovesNothing) {
    // Any first argument beginning with -f selects the mode (no CGI header).
    for (const char* flag : {"-f", "-fx", "-foo"}) {
        ServerRoot sr;
        sr.addInstance("slapd-a");
        pid_t server = sr.run("slapd-a");
        // The answers pass the checks on the file, so the run gets as far as connecting to port 1.
        // The extra argument after the file must have no effect.
        auto r = runRemover({flag, writeAnswers(sr, complete(sr)), "ignored"}, {});
        EXPECT_EQ(r.status, 1) << flag;
        EXPECT_EQ(r.out, "VRC_ErrInfo: the registration of slapd-a stays in the configuration directory (it could "
                         "not be reached as the administrator)\nVRC_STATUS: 1\n")
            << flag;
        // Standard error names the URL built from LDAPHost, LDAPPort and Suffix, and adds that
        // nothing was stopped or removed; the VRC lines on standard output carry the shorter text.
        EXPECT_EQ(r.err,
                  "Error: could not connect to the configuration directory ldap://127.0.0.1:1/o=QuorvaneRoot: error = "
                  "151\nError: the registration of slapd-a stays in the configuration directory (it could not be "
                  "reached as the administrator); nothing was stopped or removed\n")
            << flag;
        // The password in the answer file is "secret"; it must not turn up in the messages about
        // the failed connection.
        EXPECT_EQ(r.err.find("secret"), std::string::npos);
        EXPECT_TRUE(sr.alive(server)) << flag;
        EXPECT_TRUE(pathExists(sr.instance("slapd-a") + "/db/sub/f")) << flag;
    }
}

TEST(CommandLine, TheSchemeGivenIsTheSchemeUsed) {
    // Peers that accept and never answer: what arrives shows the transport,
    // and the run must end in bounded time without removing anything.
    qvtest::ScratchDir sockets("qvsock");
    ASSERT_FALSE(sockets.path().empty());
    std::string socketPath = sockets / "ldapi";
    // The listener is opened first and its port handed to url, so each URL leads to the peer that
    // records the bytes. The ldapi case ignores the port, because its address is the socket path.
    struct Case {
        const char* label;
        std::string where;  // listener address
        std::function<std::string(int)> url;
        // 0x16 0x03 opens a TLS handshake record, and 0x30 is the BER sequence tag that begins an
        // LDAP message. The first byte thus tells an encrypted start from a plain one.
        std::function<bool(const std::string&)> sent;  // what the first bytes must look like
    } cases[] = {
        {"ldaps: TLS from the first byte", "127.0.0.1",
         [](int p) { return "ldaps://127.0.0.1:" + std::to_string(p) + "/o=QuorvaneRoot"; },
         [](const std::string& b) { return b.size() > 2 && b[0] == 0x16 && b[1] == 0x03; }},
        {"ldap: a plain request, which no answer ends", "127.0.0.1",
         [](int p) { return "ldap://127.0.0.1:" + std::to_string(p) + "/o=QuorvaneRoot"; },
         [](const std::string& b) { return !b.empty() && b[0] == 0x30; }},
        {"IPv6 literal keeps its brackets", "::1",
         [](int p) { return "ldap://[::1]:" + std::to_string(p) + "/o=QuorvaneRoot"; },
         [](const std::string& b) { return !b.empty() && b[0] == 0x30; }},
        {"ldapi: the local socket", socketPath,
         [&](int) {
             // A slash would end the host part of the URL, so those in the socket path are
             // percent-encoded: /tmp/s/ldapi becomes %2Ftmp%2Fs%2Fldapi.
             std::string enc;
             for (char ch : socketPath)
                 enc += ch == '/' ? std::string("%2F") : std::string(1, ch);
             return "ldapi://" + enc + "/o=QuorvaneRoot";
         },
         [](const std::string& b) { return !b.empty() && b[0] == 0x30; }},
    };
    for (const auto& c : cases) {
        removertest::RecordingListener peer(c.where);
        // A host without one of these transports, such as one with no IPv6 loopback, fails that
        // case and does not skip it; the remaining cases still run.
        if (!peer.ok()) {
            ADD_FAILURE() << c.label << ": no listener at " << c.where;
            continue;
        }
        ServerRoot sr;
        sr.addInstance("slapd-a");
        // No LDAPPort is given, since it would win over the port in the URL. The timeout of 2
        // seconds is what ends the wait for a silent peer.
        std::string answers = "[uninstall]\nServerIdentifier = slapd-a\nServerRoot = " + sr.root() +
                              "\nFullMachineName = h\nConfigDirectoryLdapURL = " + c.url(peer.port()) +
                              "\nConfigDirectoryAdminID = cn=admin\nConfigDirectoryAdminPwd = secret-word\n"
                              "ConfigDirectoryTimeout = 2\n";
        removertest::RunOptions o;
        // A backstop for a run that ignores its timeout. The expectation below is stricter, at 12
        // seconds.
        o.killAfterSeconds = 60;
        auto r = runRemover({"-f", writeAnswers(sr, answers)}, {}, o);
        EXPECT_EQ(r.status, 1) << c.label << "\n" << r.err;
        EXPECT_LT(r.seconds, 12) << c.label;
        EXPECT_GE(peer.connections(), 1) << c.label;
        std::string bytes = peer.bytes();
        EXPECT_TRUE(c.sent(bytes)) << c.label << ": " << bytes.size() << " bytes";
        // Holds for the plain connections too: the peer never answers, so a request carrying the
        // password must not go out ahead of the first answer.
        EXPECT_EQ(bytes.find("secret-word"), std::string::npos) << c.label;
        // The same code as for a refused connection: a peer that accepts but stays silent counts
        // as unreachable.
        EXPECT_NE(r.err.find("error = 151"), std::string::npos) << c.label << "\n" << r.err;
        EXPECT_TRUE(pathExists(sr.instance("slapd-a") + "/db/sub/f")) << c.label;
    }
    ASSERT_TRUE(sockets.remove());
}

// Both -f and --help are tried with and without the CGI variables. A -f without its file is a
// command-line error in either setting, while --help gives way to the request when there is one.
TEST(CommandLine, HelpAndUsageErrors) {
    struct Case {
        const char* label;
        std::vector<std::string> args;
        bool cgi;    // the inherited CGI environment is set
        int status;  // 0 with --help outside CGI
        // Whether the instance is expected to be gone after the run; the output is then the CGI
        // one.
        bool removed;
    } cases[] = {
        {"-h", {"-h"}, false, 0, false},
        {"--help", {"--help"}, false, 0, false},
        {"-f without its file", {"-f"}, false, 1, false},
        {"-f without its file under CGI", {"-f"}, true, 1, false},
        {"-fx without its file", {"-fx"}, false, 1, false},
        // under CGI an argument changes nothing: the request is served
        {"--help under CGI", {"--help"}, true, 0, true},
    };
    for (const auto& c : cases) {
        ServerRoot sr;
        sr.addInstance("slapd-a");
        std::map<std::string, std::string> env{{"WARBLET_ROOT", sr.root()}};
        if (c.cgi)
            env.insert(kInherited.begin(), kInherited.end());
        // WARBLET_ROOT is set in all cases, so without CGI the run knows a server root and must
        // still leave it alone.
        auto r = runRemover(c.args, env);
        EXPECT_EQ(r.status, c.status) << c.label << "\n" << r.err;
        EXPECT_EQ(pathExists(sr.instance("slapd-a") + "/config"), !c.removed) << c.label;
        if (c.removed) {
            EXPECT_EQ(r.out.rfind("Content-type: text/html\n\n", 0), 0u) << c.label;
            continue;
        }
        EXPECT_EQ(r.out.find("Content-type"), std::string::npos) << c.label;
        if (c.status == 0) {
            // rfind with position 0 matches only at the start, so the usage text has to be the
            // first thing printed.
            EXPECT_EQ(r.out.rfind("Usage: instance-remover -f ANSWER_FILE\n", 0), 0u) << c.label << "\n" << r.out;
            EXPECT_NE(r.out.find("CGI mode"), std::string::npos) << c.label;
            EXPECT_EQ(r.err, "") << c.label;
        } else {
            EXPECT_EQ(r.out, "VRC_ErrInfo: -f needs the path of an answer file\nVRC_STATUS: 1\n") << c.label;
            // After a usage error the usage text follows the error on standard error. Standard
            // output keeps to the VRC lines, so a caller can still parse it.
            EXPECT_EQ(r.err.rfind("Error: -f needs the path of an answer file; nothing was stopped or removed\n"
                                  "Usage: instance-remover",
                                  0),
                      0u)
                << c.label << "\n" << r.err;
        }
    }
}
