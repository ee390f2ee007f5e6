// slapd's memory over 100,000 operations that make the plug-in keep state
// between its handlers (adds, deletes, class changes, moves, operations another
// plug-in refuses before they run): it grows no more than twice what the same
// slapd grows without the plug-in.
#include "tests/plugins/branchtally/TallyWorkload.h"
#include "tests/support/ScratchDir.h"
#include "tests/support/SlapdSandbox.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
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

// `cycles` rounds per client of six operations on one entry: add (counted),
// replace keeping the class, delete the class, move it to the other branch,
// delete, and an add that the refusing plug-in turns away. Returns the number
// of operations whose outcome was not the expected one.
int churn(const std::string& url, const std::string& pw, int clients, int cycles, int round, bool counted = true) {
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < clients; ++t)
        threads.emplace_back([&, t] {
            Client c(url, kAdmin, pw);
            for (int i = 0; i < cycles; ++i) {
                std::string cn = "c" + std::to_string(round) + "-" + std::to_string(t) + "-" + std::to_string(i);
                std::string dn = "cn=" + cn + "," + kUnit, moved = "cn=" + cn + "," + kEast;
                if (c.addPerson(dn, cn, counted) != LDAP_SUCCESS)
                    ++failures;
                if (c.modifyClasses(dn, LDAP_MOD_REPLACE, {"person", counted ? "qvTallied" : "top"}) != LDAP_SUCCESS)
                    ++failures;
                if (c.modifyClasses(dn, LDAP_MOD_DELETE, {counted ? "qvTallied" : "top"}) != LDAP_SUCCESS)
                    ++failures;
                if (c.rename(dn, "cn=" + cn, kEast) != LDAP_SUCCESS)
                    ++failures;
                if (c.remove(moved) != LDAP_SUCCESS)
                    ++failures;
                if (c.addPerson("cn=refuse" + cn + "," + kUnit, cn, true) != LDAP_UNWILLING_TO_PERFORM)
                    ++failures;
            }
        });
    for (auto& t : threads)
        t.join();
    return failures.load();
}

qvtest::SlapdOptions serverOptions(bool withPlugin = true) {
    qvtest::SlapdOptions o;
    o.rootDN = kAdmin;
    o.schema(std::string(QV_SOURCE_DIR) + "/tests/plugins/branchtally/slapd/branchtally-test.schema");
    o.database("o=tally");
    if (withPlugin)
        o.configLine(std::string("plugin postoperation ") + BRANCHTALLY_SLAPD_PATH +
                     " QVSubtreeEntryCounterPostOp_Init " + tally::kArgs);
    o.configLine(std::string("plugin preoperation ") + REFUSER_PATH + " refuser_init");
    o.configLine("dbnosync")
        .ldif("dn: o=tally\nobjectClass: organization\nobjectClass: qvTallyBranch\no: tally\n\n"
              "dn: ou=unit,o=tally\nobjectClass: organizationalUnit\nobjectClass: qvTallyBranch\nou: unit\n\n"
              "dn: ou=east,o=tally\nobjectClass: organizationalUnit\nobjectClass: qvTallyBranch\nou: east\n");
    return o;
}

// Growth of slapd's anonymous memory over 100,000 operations after a first
// round that fills its own pools and caches; the series in *series.
long growthKiB(bool withPlugin, bool counted, std::string* series) {
    qvtest::SlapdServer server(serverOptions(withPlugin));
    std::string why;
    if (!server.start(&why)) {
        ADD_FAILURE() << why;
        return -1;
    }
    constexpr int kClients = 8, kCyclesPerRound = 210;  // some 10,000 operations a round
    EXPECT_EQ(0, churn(server.url(), server.rootPassword(), kClients, kCyclesPerRound, 0, counted));
    long start = anonKiB(server.pid());
    std::ostringstream out;
    out << start;
    long last = start;
    for (int round = 1; round <= 10; ++round) {
        EXPECT_EQ(0, churn(server.url(), server.rootPassword(), kClients, kCyclesPerRound, round, counted));
        last = anonKiB(server.pid());
        out << " " << last;
    }
    *series = out.str();
    // The work was done: every entry went again, and the counters are exact.
    Client c(server.url(), kAdmin, server.rootPassword());
    EXPECT_EQ(0u, c.find("o=tally", "(cn=c*)").size());
    if (withPlugin) {
        std::string report;
        EXPECT_TRUE(tally::countersMatchRecount(c, "o=tally", &report)) << report;
    }
    return last - start;
}

// What the plug-in keeps between its handlers (the entry's state, its locks)
// over adds, class changes, moves, deletes and operations another plug-in
// refuses: no more growth than twice slapd's own without it. These entries do
// not count, so no counter is written.
TEST(BranchtallyMemory, GrowsNoMoreThanTwiceSlapdWithoutIt) {
    std::string with, without;
    long plain = growthKiB(false, false, &without);
    long kept = growthKiB(true, false, &with);
    std::printf("slapd anonymous memory, KiB, after each 10,000 operations\n  without the plug-in: %s\n"
                "  with it:             %s\n",
                without.c_str(), with.c_str());
    ASSERT_GE(plain, -100000);
    ASSERT_GE(kept, -100000);
    // Below a megabyte the allocator's own noise decides: that much is allowed.
    EXPECT_LE(kept, std::max(2 * plain, 1024L)) << "without: " << without << "\nwith: " << with;
}

// The same operations on counted entries. slapd 2.5.13 itself loses one
// queued change sequence number (some 60 bytes) per internal modify, which
// the plug-in's counter writes are (see the valgrind test below; coalescing
// makes them fewer than operations): growth is bounded by that, well below
// what keeping anything of an operation would add (hundreds of bytes each).
TEST(BranchtallyMemory, CountedOperationsGrowOnlyByTheServersOwnLoss) {
    std::string with;
    long counted = growthKiB(true, true, &with);
    std::printf("slapd anonymous memory with counted entries, KiB, after each 10,000 operations: %s\n",
                with.c_str());
    ASSERT_GE(counted, -100000);
    constexpr long kOperations = 10 * 8 * 210 * 6;
    EXPECT_LT(counted * 1024 / kOperations, 80) << "bytes per operation; KiB series: " << with;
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
