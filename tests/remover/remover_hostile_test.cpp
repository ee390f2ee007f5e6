// CGI requests and instance directories made to mislead the removal: each
// must end with the processes and files it must not touch intact, one status
// line, no success it did not make, and in bounded time.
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

// The default query names slapd-a, the same instance as the script path does.
std::map<std::string, std::string> request(const ServerRoot& sr, const std::string& query = "InstanceName=slapd-a") {
    return {{"REQUEST_METHOD", "GET"}, {"QUERY_STRING", query}, {"SCRIPT_NAME", kScript}, {"WARBLET_ROOT", sr.root()}};
}

// A process that has nothing to do with the instance.
pid_t unrelated(std::vector<pid_t>& kids) {
    // The child moves to / so that its working directory does not tie it to the instance. It
    // leaves with _exit on failure, because exit would run the test program's own exit handlers
    // and flush its copied buffers a second time.
    pid_t p = fork();
    if (p == 0) {
        if (chdir("/") != 0)
            _exit(126);
        execl("/bin/sleep", "sleep", "120", static_cast<char*>(nullptr));
        _exit(127);
    }
    kids.push_back(p);
    return p;
}

// Reaps each process after killing it so that no zombie keeps the pid, and empties the list so
// that the next case checks only its own.
void endAll(std::vector<pid_t>& kids) {
    for (pid_t p : kids) {
        kill(p, SIGKILL);
        waitpid(p, nullptr, 0);
    }
    kids.clear();
}
}  // namespace

TEST(Hostile, PidFilesThatNameAnotherProcess) {
    // Not the instance's: counted as not running, left alone, and the files go.
    std::vector<pid_t> kids;
    struct Case {
        const char* label;
        // A function and not a string, so that the process is started when its case runs and not
        // while the table is being built.
        std::function<std::string()> pid;
        int status;
        bool filesStay;
    } cases[] = {
        {"an unrelated process", [&] { return std::to_string(unrelated(kids)) + "\n"; }, 0, false},
        // 2^32 + the pid: a 32-bit reading would wrap onto the unrelated process
        {"a wrapping number", [&] { return std::to_string((1LL << 32) + unrelated(kids)); }, 1, true},
        {"a number with a second line", [&] { return std::to_string(unrelated(kids)) + "\n\n"; }, 1, true},
    };
    for (const auto& c : cases) {
        ServerRoot sr;
        sr.addInstance("slapd-a");
        // Calling pid() starts the process. For a pid of 4242 the wrapping case writes 4294971538,
        // whose low 32 bits are 4242 again.
        std::ofstream(sr.instance("slapd-a") + "/logs/pid") << c.pid();
        auto r = runRemover({}, request(sr));
        EXPECT_EQ(r.status, c.status) << c.label << "\n" << r.err;
        EXPECT_EQ(linesStartingWith(r.out, "VRC_STATUS: "), 1) << c.label;
        EXPECT_EQ(linesStartingWith(r.out, "VRC_STATUS: 0"), c.status == 0 ? 1 : 0) << c.label;
        for (pid_t p : kids)
            EXPECT_TRUE(running(p)) << c.label;
        EXPECT_EQ(pathExists(sr.instance("slapd-a") + "/db/sub/f"), c.filesStay) << c.label;
        // When the files go although the named pid is alive, the tool has to say on standard error
        // why it did not count.
        if (c.status == 0) {
            EXPECT_NE(r.err.find("counts as not running"), std::string::npos) << c.label << r.err;
        }
        endAll(kids);
    }
}

TEST(Hostile, PidFileNamesTheCaller) {
    // The administration server that started the tool runs from the instance
    // directory here, so only the rule about callers keeps it alive.
    ServerRoot sr;
    sr.addInstance("slapd-a");
    std::string pidFile = sr.instance("slapd-a") + "/logs/pid";
    std::string script = sr.base() + "/caller.sh";
    // The shell writes its own pid and then runs the tool as a child, not with exec: it has to
    // remain as the tool's parent and live on to print the last line.
    std::ofstream(script) << "cd '" << sr.instance("slapd-a") << "' && echo $$ > '" << pidFile << "' && '"
                          << QV_REMOVER_EXE << "'\necho \"caller survived $?\"\n";
    std::string cmd;
    // Set in front of /bin/sh, the variables reach the shell and, through it, the tool.
    for (const auto& kv : request(sr))
        cmd += kv.first + "='" + kv.second + "' ";
    FILE* p = popen((cmd + "/bin/sh '" + script + "' 2>&1").c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string out;
    char buf[512];
    while (fgets(buf, sizeof buf, p))
        out += buf;
    pclose(p);
    // Shows two things at once: the shell outlived the removal, and the tool ended with status 0.
    EXPECT_NE(out.find("caller survived 0"), std::string::npos) << out;
    EXPECT_NE(out.find("counts as not running"), std::string::npos) << out;
}

// Line breaks come in through the query, the script name, the method and a path argument. If one
// were echoed as it stands, the text after it would start a line of its own and read as a second
// status.
TEST(Hostile, ForgedStatusLines) {
    struct Case {
        const char* label;
        std::map<std::string, std::string> env;  // WARBLET_ROOT is added
        std::vector<std::string> args;
    } cases[] = {
        {"line break in the name",
         {{"REQUEST_METHOD", "GET"},
          {"QUERY_STRING", "InstanceName=slapd-a%0AVRC_STATUS:%200"},
          {"SCRIPT_NAME", kScript}},
         {}},
        {"trailing line break", {{"REQUEST_METHOD", "GET"}, {"QUERY_STRING", "InstanceName=slapd-a%0A"}}, {}},
        {"carriage return", {{"REQUEST_METHOD", "GET"}, {"QUERY_STRING", "InstanceName=slapd-a%0D"}}, {}},
        {"line break in the script name",
         {{"REQUEST_METHOD", "GET"}, {"SCRIPT_NAME", "/slapd-a\nVRC_STATUS: 0\n/Tasks/Operation/Remove"}},
         {}},
        {"line break in the method", {{"REQUEST_METHOD", "GET\nVRC_STATUS: 0"}}, {}},
        {"line break in the answer file's path", {}, {"-f", "/nonexistent\nVRC_STATUS: 0"}},
    };
    for (auto& c : cases) {
        ServerRoot sr;
        sr.addInstance("slapd-a");
        // This name really ends in a line break, so the query slapd-a%0A matches an existing
        // directory and cannot fail just for want of one. Keeping both directories also shows that
        // the name was not trimmed to slapd-a.
        sr.addInstance("slapd-a\n");
        c.env["WARBLET_ROOT"] = sr.root();
        auto r = runRemover(c.args, c.env);
        EXPECT_EQ(r.status, 1) << c.label;
        EXPECT_EQ(linesStartingWith(r.out, "VRC_STATUS: "), 1) << c.label << "\n" << r.out;
        EXPECT_EQ(linesStartingWith(r.out, "VRC_STATUS: 0"), 0) << c.label << "\n" << r.out;
        // Standard error is held to more: no line there may start with the status word, whatever
        // number follows.
        EXPECT_EQ(linesStartingWith(r.err, "VRC_STATUS"), 0) << c.label << "\n" << r.err;
        EXPECT_EQ(r.out.find("successfully"), std::string::npos) << c.label;
        EXPECT_TRUE(pathExists(sr.instance("slapd-a") + "/db/sub/f")) << c.label;
        EXPECT_TRUE(pathExists(sr.instance("slapd-a\n") + "/db/sub/f")) << c.label;
    }
}

// POST requests whose length is missing or unusable, or whose body is short or not plain form
// text. Each has to be refused without touching the instance.
TEST(Hostile, RequestBodiesThatCannotBeHad) {
    struct Case {
        const char* label;
        const char* contentLength;  // null: unset
        std::string body;
        // Keeps standard input open after the body, so a tool that read up to the end of input
        // would hang there.
        bool holdOpen;
    } cases[] = {
        // no CONTENT_LENGTH: no body, so no instance, whatever stands on standard input
        {"no length, input held open", nullptr, "InstanceName=slapd-a", true},
        {"negative", "-5", "InstanceName=slapd-a", false},
        {"not a number", "ten", "InstanceName=slapd-a", false},
        {"too large", "99999999999999999999", "InstanceName=slapd-a", false},
        {"longer than what comes", "200", "InstanceName=slapd-a", false},
        // form data never holds one: C text would end the reading there
        {"a raw NUL byte", "24", std::string("x=1\0&InstanceName=slapd-a", 24), false},
    };
    for (const auto& c : cases) {
        ServerRoot sr;
        sr.addInstance("slapd-a");
        std::map<std::string, std::string> env{{"REQUEST_METHOD", "POST"}, {"WARBLET_ROOT", sr.root()}};
        if (c.contentLength)
            env["CONTENT_LENGTH"] = c.contentLength;
        RunOptions o;
        o.input = c.body;
        o.holdInputOpen = c.holdOpen;
        o.killAfterSeconds = 60;
        auto r = runRemover({}, env, o);
        EXPECT_EQ(r.status, 1) << c.label;
        // Catches a read that waits for bytes that never come; without it such a run would last
        // until it is killed at 60 seconds.
        EXPECT_LT(r.seconds, 10) << c.label;
        EXPECT_EQ(linesStartingWith(r.out, "VRC_STATUS: "), 1) << c.label << "\n" << r.out;
        EXPECT_EQ(linesStartingWith(r.out, "VRC_STATUS: 0"), 0) << c.label;
        EXPECT_TRUE(pathExists(sr.instance("slapd-a") + "/db/sub/f")) << c.label;
    }
}

// Puts a link or a FIFO where the removal expects the instance's own directory, logs or pid file.
// Following a link would delete or read things outside the server root, so each case has to be
// refused.
TEST(Hostile, InstanceDirectoriesThatLeadElsewhere) {
    struct Case {
        const char* label;
        std::string make;  // in the server root; ../outside holds what must stay
        bool runs;         // a process of the instance runs
    } cases[] = {
        {"the instance is a link to a directory", "ln -s ../outside slapd-a", false},
        {"logs is a link", "mkdir -p slapd-a && echo x > slapd-a/config && ln -s ../../outside slapd-a/logs", true},
        {"the pid file is a FIFO", "mkdir -p slapd-a/logs && echo x > slapd-a/config && mkfifo slapd-a/logs/pid", true},
    };
    for (const auto& c : cases) {
        ServerRoot sr;
        ASSERT_EQ(system(("mkdir -p '" + sr.base() + "/outside/data' && echo keep > '" + sr.base() + "/outside/data/f'")
                             .c_str()),
                  0);
        // A relative link is resolved from the directory that holds it: ../outside from the server
        // root and ../../outside from slapd-a both lead to the same directory beside the root.
        ASSERT_EQ(system(("cd '" + sr.root() + "' && " + c.make).c_str()), 0) << c.label;
        pid_t server = 0;
        if (c.runs) {
            // its pid, where only the link leads
            server = fork();
            // Unlike the process that unrelated() starts, this one runs from the instance
            // directory, so it does belong to the instance and its files may not be removed while
            // it lives.
            if (server == 0) {
                if (chdir((sr.instance("slapd-a")).c_str()) != 0)
                    _exit(126);
                execl("/bin/sleep", "sleep", "120", static_cast<char*>(nullptr));
                _exit(127);
            }
            // In the case with the logs link, slapd-a/logs/pid resolves to this file; in the FIFO
            // case nothing in the instance leads here.
            std::ofstream(sr.base() + "/outside/pid") << server << "\n";
        }
        RunOptions o;
        o.killAfterSeconds = 60;
        auto r = runRemover({}, request(sr), o);
        EXPECT_EQ(r.status, 1) << c.label << "\n" << r.err;
        // Opening a FIFO for reading normally blocks until a writer appears, and here none does,
        // so this bound matters most for that case.
        EXPECT_LT(r.seconds, 10) << c.label;
        EXPECT_EQ(linesStartingWith(r.out, "VRC_STATUS: 1"), 1) << c.label << "\n" << r.out;
        // Reading the content back, and not just looking for the name, also shows that the file
        // was not emptied or rewritten through the link.
        EXPECT_EQ(removertest::readFile(sr.base() + "/outside/data/f"), "keep\n") << c.label;
        if (c.runs) {
            EXPECT_TRUE(running(server)) << c.label;
            // The configuration still being there shows that the refusal came before this file was
            // deleted, not halfway through.
            EXPECT_TRUE(pathExists(sr.instance("slapd-a") + "/config")) << c.label;
            kill(server, SIGKILL);
            waitpid(server, nullptr, 0);
        }
        EXPECT_TRUE(pathExists(sr.base() + "/beside")) << c.label;
    }
}
