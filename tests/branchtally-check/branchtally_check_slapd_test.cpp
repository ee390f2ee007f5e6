// branchtally-check against slapd with the plug-in loaded: a tree loaded
// offline with wrong counters, checked, repaired and counted on.
#include "tests/branchtally-check/CheckRun.h"
#include "tests/support/SlapdSandbox.h"

#include <gtest/gtest.h>
#include <ldap.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>

namespace {

using btchecktest::lines;
using btchecktest::Outcome;
using btchecktest::runCheck;

// Runs the real tool as a child process against throwaway slapd servers and checks its exit
// status, its two output streams and the values left in the directory. The fixture loads a tree
// with known drift and hands the plug-in the same settings as the tool, so both count the same
// entries. Tests then check, repair or dry-run, and read the counters back with ldapsearch rather
// than with the tool. Later tests build their own servers for size limits and TLS, or use a
// listener that never answers. Status 0 means exact or repaired, 1 drift found, 2 an error.
const char* kSettings[] = {"counterAttribute=qvCheckCount", "counterObjectClass=qvCheckBranch",
                           "requiredObjectClass=qvChecked"};
const char* kAdmin = "cn=admin,o=t";
const char* kPassword = "manager-secret";

// Counters (true value in brackets): o=t stored 1 [6]; ou=a "abc" [4];
// ou=a1 (a counter by a subclass, and counted itself) 7 [2]; ou=b none [0,
// which is exact: a missing counter stands for 0];
// ou=c 1 [1]; ou=d below a plain branch 0 [1]. p2 carries only a subclass of
// the counted class, p5 no counted class, p3 the class in other case.
const char* kTree = R"(dn: o=t
objectClass: organization
objectClass: qvCheckBranch
o: t
qvCheckCount: 1

dn: ou=a,o=t
objectClass: organizationalUnit
objectClass: qvCheckBranch
ou: a
qvCheckCount: abc

dn: cn=p1,ou=a,o=t
objectClass: person
objectClass: qvChecked
cn: p1
sn: p1

dn: cn=p2,ou=a,o=t
objectClass: person
objectClass: qvCheckedSub
cn: p2
sn: p2

dn: ou=a1,ou=a,o=t
objectClass: organizationalUnit
objectClass: qvCheckBranchSub
objectClass: qvChecked
ou: a1
qvCheckCount: 7

dn: cn=p3,ou=a1,ou=a,o=t
objectClass: person
objectClass: QVCHECKED
cn: p3
sn: p3

dn: cn=p4,ou=a1,ou=a,o=t
objectClass: person
objectClass: qvChecked
cn: p4
sn: p4

dn: ou=b,o=t
objectClass: organizationalUnit
objectClass: qvCheckBranch
ou: b

dn: cn=p5,ou=b,o=t
objectClass: person
cn: p5
sn: p5

dn: ou=c,o=t
objectClass: organizationalUnit
objectClass: qvCheckBranch
ou: c
qvCheckCount: 1
qvCheckMany: +1

dn: cn=p6,ou=c,o=t
objectClass: person
objectClass: qvChecked
cn: p6
sn: p6

dn: ou=plain,o=t
objectClass: organizationalUnit
ou: plain

dn: ou=d,ou=plain,o=t
objectClass: organizationalUnit
objectClass: qvCheckBranch
ou: d
qvCheckCount: 0
qvCheckMany: 1
qvCheckMany: 2

dn: cn=p7,ou=d,ou=plain,o=t
objectClass: person
objectClass: qvChecked
cn: p7
sn: p7
)";

// The expected report for the tree above. ou=a has p1, ou=a1, p3 and p4, which makes 4: p2 does
// not count because it lacks the class itself, and ou=a1 counts for its parent but not for itself,
// so its own value is 2. A stored value that is no number is printed in quotes. Tests pick entries
// by index, so the order matters.
const std::vector<std::string> kDrift = {
    "o=t: stored 1, true 6",
    "ou=a,o=t: stored \"abc\", true 4",
    "ou=a1,ou=a,o=t: stored 7, true 2",
    "ou=d,ou=plain,o=t: stored 0, true 1",
};

std::vector<std::string> sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
}

// The lines of `text` that start with one of the counters' names.
std::vector<std::string> counterLines(const std::string& text) {
    // The search for ",o=t: " looks anywhere in the line, so a "repaired ou=a,o=t: ..." line would
    // be taken too; the tests use this on runs without --fix. The result is sorted because the
    // order of the report is not part of what is tested.
    std::vector<std::string> out;
    for (const std::string& l : lines(text))
        if (l.find(",o=t: ") != std::string::npos || l.rfind("o=t: ", 0) == 0)
            out.push_back(l);
    return sorted(out);
}

// Google Test makes a new fixture object for each test, so each starts its own server with the
// original drift, and a repair in one test is not seen by another.
class CheckSlapd : public ::testing::Test {
protected:
    void SetUp() override {
        qvtest::SlapdOptions o;
        o.rootDN = kAdmin;  // the plug-in's internal writes need the database's root DN
        o.rootPassword = kPassword;
        o.ldapi = true;
        o.schema(std::string(QV_SOURCE_DIR) + "/tests/branchtally-check/slapd/branchtally-check-test.schema");
        // The plug-in line carries the same three settings that check() passes to the tool. If
        // they differed, the repaired values and the plug-in's later increments would not agree.
        std::string pluginLine =
            std::string("plugin postoperation ") + BRANCHTALLY_SLAPD_PATH + " QVSubtreeEntryCounterPostOp_Init";
        for (const char* s : kSettings)
            pluginLine += std::string(" ") + s;
        // The tree's drift is loaded offline on purpose: no recount at start.
        pluginLine += " journal=off";
        o.database("o=t").configLine(pluginLine).ldif(kTree);
        server = std::make_unique<qvtest::SlapdServer>(o);
        std::string why;
        // A fatal failure in SetUp keeps the test body from running, so the tests can use the
        // server without checking it.
        ASSERT_TRUE(server->start(&why)) << why;
    }

    // The tool with the connection, the base and the settings; `extra` first.
    Outcome check(std::vector<std::string> extra, const std::string& base = "o=t", bool bind = true) {
        std::vector<std::string> args = std::move(extra);
        args.insert(args.end(), {"-H", server->url(), "-b", base});
        // Without -D and -w the tool connects anonymously, which may read this tree but not write
        // it.
        if (bind)
            args.insert(args.end(), {"-D", kAdmin, "-w", kPassword});
        for (const char* s : kSettings)
            args.push_back(s);
        return runCheck(args);
    }

    // The counter's values, as read by a plain client.
    std::vector<std::string> stored(const std::string& dn, const char* attr = "qvCheckCount") {
        // Lines are matched by "name: " at their start, so wrapping is turned off to keep a value
        // on one line. An entry without the attribute gives an empty list, which is how a counter
        // left unwritten is told from a stored 0.
        std::string out;
        qvtest::runProgram(
            {"ldapsearch", "-x", "-LLL", "-o", "ldif-wrap=no", "-H", server->url(), "-b", dn, "-s", "base", attr},
            &out);
        std::vector<std::string> values;
        std::string prefix = std::string(attr) + ": ";
        for (const std::string& l : lines(out))
            if (l.rfind(prefix, 0) == 0)
                values.push_back(l.substr(prefix.size()));
        return values;
    }

    // This server runs the plug-in after answering the client: wait for it.
    std::vector<std::string> settled(const std::string& dn, const std::string& want) {
        // Polls up to 300 times, 10 ms apart, so about three seconds plus the searches. The last
        // values read are returned even when they are not the wanted ones, so the caller's
        // assertion can show them.
        auto v = stored(dn);
        for (int i = 0; i < 300 && v != std::vector<std::string>{want}; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            v = stored(dn);
        }
        return v;
    }

    std::unique_ptr<qvtest::SlapdServer> server;
};

// The 14 entries include those that are neither counter nor counted, such as ou=plain and p5. The
// 6 counters include ou=b, which has no stored value, and ou=c, which is right already; that
// leaves 4 drifted.
TEST_F(CheckSlapd, OfflineLoadedTreeIsReportedRepairedAndCountedOn) {
    Outcome first = check({});
    EXPECT_EQ(1, first.status) << first.out << first.err;
    EXPECT_EQ(sorted(kDrift), counterLines(first.out)) << first.out;
    EXPECT_NE(std::string::npos, first.out.find("6 counters checked over 14 entries, 4 drifted\n")) << first.out;
    EXPECT_EQ("", first.err);  // not a terminal: no progress

    Outcome fix = check({"--fix", "--settle", "0.2"});
    // The drift was found and repaired within this run, so the status is 0 and not 1.
    EXPECT_EQ(0, fix.status) << fix.out << fix.err;
    EXPECT_NE(std::string::npos, fix.out.find("4 drifted, 4 repaired\n")) << fix.out;
    EXPECT_NE(std::string::npos, fix.out.find("repaired ou=a,o=t: stored \"abc\", now 4\n")) << fix.out;
    EXPECT_EQ(std::vector<std::string>{"6"}, stored("o=t"));
    EXPECT_EQ(std::vector<std::string>{"4"}, stored("ou=a,o=t"));
    EXPECT_EQ(std::vector<std::string>{"2"}, stored("ou=a1,ou=a,o=t"));
    EXPECT_EQ(std::vector<std::string>{}, stored("ou=b,o=t"));  // left unwritten

    Outcome again = check({});
    EXPECT_EQ(0, again.status) << again.out;
    EXPECT_NE(std::string::npos, again.out.find("6 counters checked over 14 entries, 0 drifted\n")) << again.out;

    // The plug-in counts on from the repaired values.
    ASSERT_EQ(0, server->apply("dn: cn=p8,ou=a1,ou=a,o=t\nobjectClass: person\nobjectClass: qvChecked\ncn: p8\n"
                               "sn: p8\n"));
    // p8 lies below three counters, so each rises by one from its repaired value: 2 to 3, 4 to 5
    // and 6 to 7. The add goes through the server, so it is the plug-in that counts here and not
    // the tool.
    EXPECT_EQ(std::vector<std::string>{"3"}, settled("ou=a1,ou=a,o=t", "3"));
    EXPECT_EQ(std::vector<std::string>{"5"}, settled("ou=a,o=t", "5"));
    EXPECT_EQ(std::vector<std::string>{"7"}, settled("o=t", "7"));
    EXPECT_EQ(0, check({}).status);
}

// The base limits which counters are judged. Below ou=a there are 6 entries with two counters,
// ou=a and ou=a1; o=t is above the base and must not be reported, since a partial scan cannot give
// its true value.
TEST_F(CheckSlapd, BaseBelowSomeCountersChecksOnlyThoseAtOrBelowIt) {
    Outcome r = check({}, "ou=a,o=t");
    EXPECT_EQ(1, r.status) << r.out << r.err;
    EXPECT_EQ(sorted({kDrift[1], kDrift[2]}), counterLines(r.out)) << r.out;
    EXPECT_NE(std::string::npos, r.out.find("2 counters checked over 6 entries, 2 drifted\n")) << r.out;
    // A base holding no counter at all is exact.
    Outcome none = check({}, "ou=plain,o=t");
    EXPECT_EQ(1, none.status) << none.out;  // ou=d is below it
    Outcome leaf = check({}, "cn=p5,ou=b,o=t");
    EXPECT_EQ(0, leaf.status) << leaf.out << leaf.err;
    // A single entry with no counter is a successful check of nothing, not an error.
    EXPECT_NE(std::string::npos, leaf.out.find("0 counters checked over 1 entries, 0 drifted\n")) << leaf.out;
}

TEST_F(CheckSlapd, DryRunPrintsRecordsThatRepairAndRefuseToOverwriteAChangedValue) {
    Outcome dry = check({"--dry-run"});
    EXPECT_EQ(1, dry.status) << dry.err;
    // The record deletes the old value by name before it adds the new one. If the stored value is
    // no longer 7, the delete fails, and with it the whole modify.
    EXPECT_NE(std::string::npos, dry.out.find("dn: ou=a1,ou=a,o=t\nchangetype: modify\ndelete: qvCheckCount\n"
                                              "qvCheckCount: 7\n-\nadd: qvCheckCount\nqvCheckCount: 2\n-\n"))
        << dry.out;
    // ou=b has no value and a true count of 0, so it is exact and gets no record.
    EXPECT_EQ(std::string::npos, dry.out.find("dn: ou=b,o=t\n")) << dry.out;
    // The record for "abc" is a plain replace. It does not name the old value, so it applies
    // whatever is stored at that time.
    EXPECT_NE(std::string::npos,
              dry.out.find("dn: ou=a,o=t\nchangetype: modify\nreplace: qvCheckCount\nqvCheckCount: 4\n-\n"))
        << dry.out;
    EXPECT_EQ(std::vector<std::string>{"7"}, stored("ou=a1,ou=a,o=t"));  // nothing written

    // A counted add after the dry run moves o=t from 1 to 2 and ou=d from 0
    // to 1: their records no longer apply and must not overwrite the plug-in's
    // increments; the others still repair.
    ASSERT_EQ(0, server->apply("dn: cn=p9,ou=d,ou=plain,o=t\nobjectClass: person\nobjectClass: qvChecked\ncn: p9\n"
                               "sn: p9\n"));
    // These two waits must come before ldapmodify. If the plug-in had not yet written its
    // increments, the old values would still match and the records would apply.
    ASSERT_EQ(std::vector<std::string>{"1"}, settled("ou=d,ou=plain,o=t", "1"));
    ASSERT_EQ(std::vector<std::string>{"2"}, settled("o=t", "2"));
    std::string output;
    // The dry run's output goes to ldapmodify as it stands. With -c it carries on after a refused
    // record, and its status is still not zero, as the records for o=t and ou=d fail.
    EXPECT_NE(0, qvtest::runProgram({"ldapmodify", "-c", "-x", "-H", server->url(), "-D", kAdmin, "-w", kPassword},
                                    &output, dry.out))
        << output;
    Outcome after = check({});
    EXPECT_EQ(1, after.status) << after.out;
    // p9 raised both the stored and the true value by one, so the old drift of these two remains:
    // o=t had 1 against 6 and now has 2 against 7. ou=a and ou=a1 are missing here because their
    // records did apply.
    EXPECT_EQ(sorted({"o=t: stored 2, true 7", "ou=d,ou=plain,o=t: stored 1, true 2"}), counterLines(after.out))
        << after.out << output;
}

// Uses an attribute that can hold text and several values. "+1" equals the true count as a number
// but is not the form the plug-in writes, and two values are no single count, so both are drift.
TEST_F(CheckSlapd, TextCounterValuesThatAreNotPluginDecimalAreDriftAndRepaired) {
    // Built by hand because check() would add the usual counterAttribute setting.
    std::vector<std::string> args = {"-H",
                                     server->url(),
                                     "-b",
                                     "o=t",
                                     "-D",
                                     kAdmin,
                                     "-w",
                                     kPassword,
                                     "counterAttribute=qvCheckMany",
                                     "counterObjectClass=qvCheckBranch",
                                     "requiredObjectClass=qvChecked"};
    Outcome r = runCheck(args);
    EXPECT_EQ(1, r.status) << r.out << r.err;
    // Counters without this attribute drift as well where their true count is not 0, so the test
    // looks for two lines and does not compare the whole list.
    std::vector<std::string> got = counterLines(r.out);
    EXPECT_NE(got.end(), std::find(got.begin(), got.end(), "ou=c,o=t: stored \"+1\", true 1")) << r.out;
    EXPECT_NE(got.end(), std::find(got.begin(), got.end(), "ou=d,ou=plain,o=t: stored 1 2, true 1")) << r.out;
    args.insert(args.begin(), {"--fix", "--settle", "0.1"});
    Outcome fix = runCheck(args);
    EXPECT_EQ(0, fix.status) << fix.out << fix.err;
    EXPECT_EQ(std::vector<std::string>{"1"}, stored("ou=c,o=t", "qvCheckMany"));
    EXPECT_EQ(std::vector<std::string>{"1"}, stored("ou=d,ou=plain,o=t", "qvCheckMany"));
    // ou=a had no value for this attribute, so the repair has to create it.
    EXPECT_EQ(std::vector<std::string>{"4"}, stored("ou=a,o=t", "qvCheckMany"));
}

TEST_F(CheckSlapd, ProgressOnlyWhenAskedForOffATerminal) {
    Outcome quiet = check({});
    EXPECT_EQ("", quiet.err);
    Outcome shown = check({"--progress"});
    EXPECT_EQ(1, shown.status);
    EXPECT_NE(std::string::npos, shown.err.find("scanned 14 entries, ")) << shown.err;
    EXPECT_NE(std::string::npos, shown.err.find(" entries/s, ")) << shown.err;
    EXPECT_NE(std::string::npos, shown.err.find(" s elapsed\n")) << shown.err;
    // Progress goes to stderr, so asking for it must leave the report on stdout unchanged.
    EXPECT_EQ(counterLines(shown.out), counterLines(quiet.out));
}

TEST_F(CheckSlapd, LocalSocketAndAnonymousRead) {
    // The URL of the local socket and no -D: the same report has to come from an anonymous read
    // over another transport.
    std::vector<std::string> args = {"-H", server->ldapiUrl(), "-b", "o=t"};
    for (const char* s : kSettings)
        args.push_back(s);
    Outcome r = runCheck(args);
    EXPECT_EQ(1, r.status) << r.out << r.err;
    EXPECT_EQ(sorted(kDrift), counterLines(r.out));
}

// A write the server refuses is named and the others are still tried; the
// run ends with status 2.
TEST_F(CheckSlapd, RefusedWritesAreEachReportedAndEndTheRunWithTwo) {
    Outcome r = check({"--fix", "--settle", "0"}, "o=t", false);  // anonymous: may read, not write
    EXPECT_EQ(2, r.status) << r.out << r.err;
    std::vector<std::string> errLines = lines(r.err);
    // One line for each of the four drifted counters: the first refusal does not end the run.
    EXPECT_EQ(kDrift.size(), errLines.size()) << r.err;
    for (const std::string& l : errLines) {
        EXPECT_EQ(0u, l.rfind("branchtally-check: cannot write qvCheckCount of \"", 0)) << l;
        EXPECT_NE(std::string::npos, l.find("authentication required (8)")) << l;
    }
    EXPECT_NE(std::string::npos, r.out.find("4 drifted, 0 repaired, 4 refused\n")) << r.out;
    EXPECT_EQ(std::vector<std::string>{"7"}, stored("ou=a1,ou=a,o=t"));
}

// -W asks on the terminal, with echo off; stdout is the same terminal here.
TEST_F(CheckSlapd, PromptedPasswordIsReadWithoutEcho) {
    // The program's path comes first because this list becomes the child's argv without passing
    // through runCheck.
    std::vector<std::string> args = {BTCHECK_PATH, "-W", "-H", server->url(), "-b", "o=t", "-D", kAdmin};
    args.insert(args.end(), std::begin(kSettings), std::end(kSettings));
    int master = -1;
    // The child gets a new terminal as its stdin, stdout and stderr, and this side reads and
    // writes the other end. A pipe would not do, as echo is a property of terminals.
    pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        std::vector<char*> argv;
        // The pointers lead into the strings of args, which must stay unchanged until execv.
        for (std::string& a : args)
            argv.push_back(&a[0]);
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        // Reached only if execv fails. _exit leaves without the exit handlers and buffered output
        // that the child inherited from the test program.
        _exit(127);
    }
    std::string seen;
    bool answered = false;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd p{master, POLLIN, 0};
        // The wait is short so that the deadline is looked at again even when the child prints
        // nothing.
        if (poll(&p, 1, 100) <= 0)
            continue;
        char buf[512];
        ssize_t n = read(master, buf, sizeof buf);
        // On Linux, a read here fails with an error, not an end of file, once the child's side of
        // the terminal is closed, so both end the loop.
        if (n <= 0)
            break;  // the program has ended
        seen.append(buf, static_cast<size_t>(n));
        // The prompt may arrive in pieces, so it is looked for in all the text so far. The flag
        // keeps the password from being sent again on later reads.
        if (!answered && seen.find("password: ") != std::string::npos) {
            std::string line = std::string(kPassword) + "\n";
            ASSERT_EQ(static_cast<ssize_t>(line.size()), write(master, line.data(), line.size()));
            answered = true;
        }
    }
    // Closed before the wait: a child still running at the deadline has its terminal hung up, so
    // that the wait need not last for ever.
    close(master);
    int st = 0;
    ASSERT_EQ(pid, waitpid(pid, &st, 0));
    EXPECT_TRUE(answered) << seen;
    ASSERT_TRUE(WIFEXITED(st)) << seen;
    EXPECT_EQ(1, WEXITSTATUS(st)) << seen;
    EXPECT_NE(std::string::npos, seen.find("ou=a1,ou=a,o=t: stored 7, true 2")) << seen;
    // With echo on, the terminal would have sent the typed password back into this text.
    EXPECT_EQ(std::string::npos, seen.find(kPassword)) << seen;
    // With stderr a terminal, progress is shown without being asked for.
    EXPECT_NE(std::string::npos, seen.find("scanned 14 entries")) << seen;
}

TEST_F(CheckSlapd, HelpNamesEveryOption) {
    Outcome help = runCheck({"--help"});
    EXPECT_EQ(0, help.status);
    EXPECT_EQ(0u, help.out.rfind("usage: branchtally-check ", 0)) << help.out;
    // Each option is looked for with two blanks before it, as at the start of its help entry, so a
    // mention inside another option's text is less likely to match.
    for (const char* option : {"-H ", "-D ", "-w ", "-W ", "-y ", "-Z ", "-b ", "--dry-run", "--fix", "--settle",
                               "--rounds", "--timeout", "--page-size", "--progress"})
        EXPECT_NE(std::string::npos, help.out.find(std::string("  ") + option)) << option;
}

// A search the server cuts short must not pass for a whole one.
TEST(CheckSlapdLimits, SizeLimitedSearchIsAnErrorNotAPartialCount) {
    qvtest::SlapdOptions o;
    o.sizeLimit = 3;
    o.schema(std::string(QV_SOURCE_DIR) + "/tests/branchtally-check/slapd/branchtally-check-test.schema");
    o.database("o=t").ldif(kTree);
    qvtest::SlapdServer server(o);
    std::string why;
    ASSERT_TRUE(server.start(&why)) << why;
    // With a limit of 3 against 14 entries, a page of 1000 asks for more than is allowed at once,
    // while a page of 2 is below the limit and meets it only over several pages. The tool connects
    // anonymously because slapd does not apply its limits to the root DN.
    for (const char* page : {"1000", "2"}) {
        std::vector<std::string> args = {"--page-size", page, "-H", server.url(), "-b", "o=t"};
        args.insert(args.end(), std::begin(kSettings), std::end(kSettings));
        Outcome r = runCheck(args);
        EXPECT_EQ(2, r.status) << r.out << r.err;
        EXPECT_EQ("", r.out);
        EXPECT_NE(std::string::npos, r.err.find("at its size limit")) << r.err;
    }
}

// ldaps:// and StartTLS, trusting the sandbox's certificate.
TEST(CheckSlapdTls, EncryptedTransports) {
    qvtest::SlapdOptions o;
    o.ldaps = true;
    o.rootDN = kAdmin;
    o.rootPassword = kPassword;
    o.schema(std::string(QV_SOURCE_DIR) + "/tests/branchtally-check/slapd/branchtally-check-test.schema");
    o.database("o=t").ldif(kTree);
    qvtest::SlapdServer server(o);
    std::string why;
    ASSERT_TRUE(server.start(&why)) << why;
    // The LDAP client library reads this variable in the child, which inherits it. It is removed
    // again at the end, as later tests share this process.
    setenv("LDAPTLS_CACERT", server.caFile().c_str(), 1);
    for (std::vector<std::string> how :
         {std::vector<std::string>{"-H", server.ldapsUrl()}, std::vector<std::string>{"-Z", "-H", server.url()}}) {
        how.insert(how.end(), {"-b", "o=t", "-D", kAdmin, "-w", kPassword});
        how.insert(how.end(), std::begin(kSettings), std::end(kSettings));
        Outcome r = runCheck(how);
        EXPECT_EQ(1, r.status) << how[1] << "\n" << r.out << r.err;
        EXPECT_EQ(sorted(kDrift), counterLines(r.out)) << how[1];
    }
    unsetenv("LDAPTLS_CACERT");
}

// A port that accepts connections and never answers.
class SilentListener {
public:
    // Binding to port 0 lets the kernel choose a free one, and getsockname reads back which. If
    // any step fails port_ stays 0, which the tests check before using it. Nothing calls accept:
    // the kernel completes connections from the backlog, so a client connects and then waits in
    // vain.
    SilentListener() {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (bind(fd_, reinterpret_cast<sockaddr*>(&a), len) == 0 && listen(fd_, 8) == 0 &&
            getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) == 0)
            port_ = ntohs(a.sin_port);
    }
    ~SilentListener() { close(fd_); }
    int port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
};

int closedPort() {
    SilentListener l;  // bound and released again: nothing listens there now
    return l.port();
}

// The password given with -w is blanked in the process's argument list while
// the run waits on the server.
TEST(CheckArguments, PasswordLeavesTheProcessListing) {
    // The silent server keeps the tool running for its two-second timeout, which leaves time to
    // read its argument list after half a second. The password is joined to -x and -w in one
    // argument, so the blanking must keep "-xw" and cover just the rest.
    SilentListener silent;
    ASSERT_NE(0, silent.port());
    std::vector<std::string> args = {"--timeout",
                                     "2",
                                     "-H",
                                     "ldap://127.0.0.1:" + std::to_string(silent.port()),
                                     "-b",
                                     "o=t",
                                     "-D",
                                     "cn=admin,o=t",
                                     "-xwcmdline-secret"};
    args.insert(args.end(), std::begin(kSettings), std::end(kSettings));
    btchecktest::Started run = btchecktest::startCheck(args);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    std::string cmdline = btchecktest::readFile("/proc/" + std::to_string(run.pid) + "/cmdline");
    Outcome r = btchecktest::finishCheck(run);
    // A process that had already ended would give an empty list, and the search for the secret
    // would then succeed without proving anything.
    EXPECT_NE(std::string::npos, cmdline.find("requiredObjectClass")) << "read too late";
    EXPECT_EQ(std::string::npos, cmdline.find("secret"));
    EXPECT_NE(std::string::npos, cmdline.find("-xw*************")) << cmdline;
    EXPECT_EQ(2, r.status);
    EXPECT_EQ(std::string::npos, (r.out + r.err).find("secret"));
}

// Each bad input must end with status 2 and a single line on stderr that begins with the tool's
// name. This covers usage errors, found before any connection, as well as failures of the network,
// the login and the search.
TEST_F(CheckSlapd, BadInputsGiveOneLineAndStatusTwo) {
    SilentListener silent;
    ASSERT_NE(0, silent.port());
    std::string pwFile = server->dir() + "/wrong.pw";
    { std::ofstream(pwFile) << "filed-wrong-secret"; }
    const std::string url = server->url();
    std::vector<std::string> settings(std::begin(kSettings), std::end(kSettings));
    // Appends the three valid settings, so a case differs from a good call in one point. The cases
    // about the settings themselves list their arguments in full.
    auto with = [&](std::vector<std::string> a) {
        a.insert(a.end(), settings.begin(), settings.end());
        return a;
    };
    struct Case {
        const char* name;
        std::vector<std::string> args;
        const char* says;
    };
    // The closed port refuses the connection at once, while the silent one accepts it and runs
    // into the timeout, so the two give different messages. The base with a line break is shown
    // with \x0a in place of the break, which keeps the error on one line.
    const Case cases[] = {
        {"closed port", with({"-H", "ldap://127.0.0.1:" + std::to_string(closedPort()), "-b", "o=t"}), "cannot reach"},
        {"silent server",
         with({"--timeout", "1", "-H", "ldap://127.0.0.1:" + std::to_string(silent.port()), "-b", "o=t"}),
         "no answer from"},
        {"wrong password", with({"-H", url, "-b", "o=t", "-D", kAdmin, "-w", "wrong-secret-xyz"}),
         "Invalid credentials (49)"},
        {"wrong password file", with({"-H", url, "-b", "o=t", "-D", kAdmin, "-y", pwFile}), "Invalid credentials (49)"},
        {"missing password file", with({"-H", url, "-b", "o=t", "-D", kAdmin, "-y", pwFile + ".none"}),
         "cannot read password file"},
        {"base not there", with({"-H", url, "-b", "ou=nope,o=t"}), "base \"ou=nope,o=t\" does not exist"},
        {"base not a DN", with({"-H", url, "-b", "nonsense"}), "Invalid DN syntax (34)"},
        {"no base", with({"-H", url}), "no base given"},
        {"missing setting",
         {"-H", url, "-b", "o=t", kSettings[0], kSettings[1]},
         "missing setting: requiredObjectClass"},
        {"setting without =", with({"-H", url, "-b", "o=t", "comment"}), "\"comment\" is not a name=value setting"},
        {"empty counter attribute",
         {"-H", url, "-b", "o=t", "counterAttribute=", kSettings[1], kSettings[2]},
         "counterAttribute is empty"},
        {"bad URI", with({"-H", "ldap://h:/", "-b", "o=t"}), "bad server URI"},
        {"unknown option", with({"-q", "-H", url, "-b", "o=t"}), "unknown option -q"},
        {"both modes", with({"--fix", "--dry-run", "-H", url, "-b", "o=t"}), "exclude each other"},
        {"bad timeout", with({"--timeout", "0", "-H", url, "-b", "o=t"}), "--timeout wants"},
        {"base with a line break", with({"-H", url, "-b", "ou=x\nou=y,o=t"}), "\"ou=x\\x0aou=y,o=t\""},
        {"StartTLS refused", with({"-Z", "-H", url, "-b", "o=t"}), "StartTLS"},
    };
    for (const Case& c : cases) {
        auto start = std::chrono::steady_clock::now();
        Outcome r = runCheck(c.args);
        double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_EQ(2, r.status) << c.name << "\n" << r.out << r.err;
        std::vector<std::string> errLines = lines(r.err);
        // Fatal, because the next check reads the first line.
        ASSERT_EQ(1u, errLines.size()) << c.name << "\n" << r.err;
        EXPECT_EQ(0u, errLines[0].rfind("branchtally-check: ", 0)) << c.name;
        EXPECT_NE(std::string::npos, r.err.find(c.says)) << c.name << "\n" << r.err;
        // All three passwords are looked for in both streams for every case, including the one
        // that came from a file.
        for (const char* secret : {"wrong-secret-xyz", "filed-wrong-secret", kPassword})
            EXPECT_EQ(std::string::npos, (r.out + r.err).find(secret)) << c.name;
        // A bound on the whole run, so that an unreachable or silent server cannot hold the tool
        // up for long.
        EXPECT_LT(took, 10.0) << c.name;
    }
}

}  // namespace
