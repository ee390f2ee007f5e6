// slapd's memory stays flat over 100,000 operations that make the plug-in read
// entries before the operation (deletes, class changes, moves): every entry it
// keeps is released.
#include "tests/plugins/branchtally/TallyClient.h"
#include "tests/support/ScratchDir.h"
#include "tests/support/SlapdSandbox.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <unistd.h>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using tally::Client;

const char* kAdmin = "cn=admin,o=tally";
const char* kUnit = "ou=unit,o=tally";
const char* kEast = "ou=east,o=tally";

// Anonymous memory of a process in KiB (the database's map is file-backed and
// not in it), -1 when unreadable.
long anonKiB(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("RssAnon:", 0) == 0)
            return std::stol(line.substr(8));
    return -1;
}

// `cycles` rounds per client of five operations on one entry: add (counted),
// replace keeping the class, delete the class, add it back while moving it
// to the other branch, delete. Returns the number of failed operations.
int churn(const std::string& url, const std::string& pw, int clients, int cycles, int round) {
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < clients; ++t)
        threads.emplace_back([&, t] {
            Client c(url, kAdmin, pw);
            for (int i = 0; i < cycles; ++i) {
                std::string cn = "c" + std::to_string(round) + "-" + std::to_string(t) + "-" + std::to_string(i);
                std::string dn = "cn=" + cn + "," + kUnit, moved = "cn=" + cn + "," + kEast;
                if (c.addPerson(dn, cn, true) != LDAP_SUCCESS)
                    ++failures;
                if (c.modifyClasses(dn, LDAP_MOD_REPLACE, {"person", "qvTallied"}) != LDAP_SUCCESS)
                    ++failures;
                if (c.modifyClasses(dn, LDAP_MOD_DELETE, {"qvTallied"}) != LDAP_SUCCESS)
                    ++failures;
                if (c.rename(dn, "cn=" + cn, kEast) != LDAP_SUCCESS)
                    ++failures;
                if (c.remove(moved) != LDAP_SUCCESS)
                    ++failures;
            }
        });
    for (auto& t : threads)
        t.join();
    return failures.load();
}

qvtest::SlapdOptions serverOptions() {
    qvtest::SlapdOptions o;
    o.rootDN = kAdmin;
    o.schema(std::string(QV_SOURCE_DIR) + "/tests/plugins/branchtally/slapd/branchtally-test.schema");
    o.database("o=tally");
    if (!getenv("NOPLUG"))
        o.configLine(std::string("plugin postoperation ") + BRANCHTALLY_SLAPD_PATH +
                     " QVSubtreeEntryCounterPostOp_Init " + tally::kArgs);
    o.configLine("dbnosync")
        .ldif("dn: o=tally\nobjectClass: organization\nobjectClass: qvTallyBranch\no: tally\n\n"
              "dn: ou=unit,o=tally\nobjectClass: organizationalUnit\nobjectClass: qvTallyBranch\nou: unit\n\n"
              "dn: ou=east,o=tally\nobjectClass: organizationalUnit\nobjectClass: qvTallyBranch\nou: east\n");
    return o;
}

TEST(BranchtallyMemory, SlapdStaysFlatOver100000Operations) {
    qvtest::SlapdServer server(serverOptions());
    std::string why;
    ASSERT_TRUE(server.start(&why)) << why;

    constexpr int kClients = 8, kCyclesPerRound = 250;  // 10,000 operations a round
    // A first round fills the server's own pools and caches.
    ASSERT_EQ(0, churn(server.url(), server.rootPassword(), kClients, kCyclesPerRound, 0));
    long start = anonKiB(server.pid());
    ASSERT_GT(start, 0);
    std::vector<long> samples;
    for (int round = 1; round <= 9; ++round) {
        ASSERT_EQ(0, churn(server.url(), server.rootPassword(), kClients, kCyclesPerRound, round));
        samples.push_back(anonKiB(server.pid()));
    }
    std::ostringstream series;
    for (long s : samples)
        series << s << " ";
    std::printf("slapd anonymous memory, KiB, after each 10,000 operations: %ld %s\n", start, series.str().c_str());
    // Each kept entry is a search result of several hundred bytes: a leak of
    // one per delete, class change or move would add tens of megabytes here;
    // measured with everything released: some 50 bytes an operation.
    EXPECT_LT(samples.back() - start, 10 * 1024) << "KiB after each round: " << start << " " << series.str();
    // The work was done: every entry went again. (The counters are not checked
    // here: they start at 0, where a handler overtaken by the next one loses its
    // decrement; see the README.)
    Client c(server.url(), kAdmin, server.rootPassword());
    EXPECT_EQ(0u, c.find("o=tally", "(cn=c*)").size());
}

// The same operations, fewer of them, with slapd under valgrind: no block
// that a frame of the plug-in allocated is lost.
TEST(BranchtallyMemory, NothingThePluginAllocatesIsLostUnderValgrind) {
    const char* valgrind = "/usr/bin/valgrind";
    if (access(valgrind, X_OK) != 0)
        GTEST_SKIP() << "no valgrind";
    qvtest::ScratchDir scratch("branchtally-valgrind");
    const std::string dir = scratch.path();
    ASSERT_FALSE(dir.empty());
    std::string log = dir + "/valgrind.log";
    qvtest::SlapdOptions o = serverOptions();
    // Whole source paths, so that a frame of the plug-in is known by its folder
    // whatever its function is called.
    o.launcher = {valgrind,           "--leak-check=full", "--show-leak-kinds=definite",
                  "--num-callers=40", "--fullpath-after=", "--log-file=" + log};
    o.startSeconds = 180;
    o.stopSeconds = 240;
    qvtest::SlapdServer server(o);
    std::string why;
    ASSERT_TRUE(server.start(&why)) << why;
    EXPECT_EQ(0, churn(server.url(), server.rootPassword(), 4, 60, 0));
    std::this_thread::sleep_for(std::chrono::seconds(2));  // the last handlers
    server.stop();
    std::string report = qvtest::readFile(log);
    scratch.remove();
    ASSERT_NE(std::string::npos, report.find("LEAK SUMMARY")) << report.substr(0, 3000);
    // A loss record runs from its heading to the next line that is only the
    // "==pid==" prefix; none may have a frame of the plug-in (its sources or its
    // library). Not the plug-in's: the change sequence number that the server
    // queues for each internal modify and loses itself; nothing of it reaches
    // the plug-in, which releases the block it is handed.
    std::istringstream lines(report);
    std::string line, record;
    bool inRecord = false;
    int ours = 0;
    std::string first;
    auto endRecord = [&] {
        if (inRecord && record.find("/plugins/branchtally/") != std::string::npos &&
            record.find("slap_queue_csn") == std::string::npos) {
            ++ours;
            if (first.empty())
                first = record;
        }
        inRecord = false;
        record.clear();
    };
    while (std::getline(lines, line)) {
        size_t prefixEnd = line.find("== ");
        bool empty =
            (line.size() >= 2 && line.compare(line.size() - 2, 2, "==") == 0) ||
            (prefixEnd != std::string::npos && line.find_first_not_of(' ', prefixEnd + 3) == std::string::npos);
        if (line.find("definitely lost in loss record") != std::string::npos) {
            endRecord();
            inRecord = true;
        } else if (empty) {
            endRecord();
        }
        if (inRecord)
            record += line + "\n";
    }
    endRecord();
    EXPECT_EQ(0, ours) << first;
}

}  // namespace
