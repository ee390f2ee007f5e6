// The in-flight journal on its own: what a start reads back after a clean
// stop, after a kill at any point of a run, and from damaged files.
#include "plugins/branchtally/core/Journal.h"
#include "tests/support/ScratchDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include <cstdio>
#include <sys/stat.h>

namespace {

using branchtally::core::Journal;
using branchtally::core::JournalResolution;
using branchtally::core::JournalSync;
using branchtally::core::parseJournal;
using Kind = JournalResolution::Kind;

// A file that can't be opened gives an empty string, the same as an empty file.
std::string fileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The temporary stream closes at the end of the statement, so the bytes are in the file before a
// caller opens it for reading.
void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// With a settling time of zero a mark can go as soon as its last holder leaves. The tests that
// expect a clean result after enter and leave depend on this; a longer time would leave the mark
// in the file.
Journal::Options eager(JournalSync sync = JournalSync::PageCache) {
    Journal::Options o;
    o.sync = sync;
    o.settleEvery = std::chrono::milliseconds(0);
    return o;
}

// GoogleTest builds a new fixture for each test, so no journal carries over from one test to
// another. Within a test, the loops that reuse the path remove the file themselves.
class JournalTest : public ::testing::Test {
protected:
    // Declared before path_, which is built from it: members are initialized in declaration order.
    qvtest::ScratchDir dir_{"journal"};
    std::string path_ = dir_ / "branchtally.journal";

    // A start: what the last run left, and a journal running again.
    JournalResolution restart(std::unique_ptr<Journal>* j, Journal::Options o = eager(), std::string stamp = "") {
        // Filled by open(), before beginRun() starts the new run and drops the old marks. A true
        // return from either call is an error, hence the EXPECT_FALSE.
        JournalResolution r;
        EXPECT_FALSE(Journal::open(path_, o, stamp, j, &r));
        EXPECT_FALSE((*j)->beginRun());
        return r;
    }
    // Opens without beginRun(), which leaves the old marks in place, so a test can read the same
    // journal several times and get the same answer. An empty stamp turns the stamp comparison
    // off.
    JournalResolution readBack(std::string stamp = "") {
        std::unique_ptr<Journal> j;
        JournalResolution r;
        EXPECT_FALSE(Journal::open(path_, eager(), stamp, &j, &r));
        return r;
    }
};

// With no file there is nothing to trust, so the first start must ask for a full recount. The
// second half passes close() and the next open the same stamp, which is what makes the result
// clean.
TEST_F(JournalTest, FirstStartRecountsEverythingAndACleanStopLeavesNothing) {
    std::unique_ptr<Journal> j;
    JournalResolution first = restart(&j);
    EXPECT_EQ(first.kind, Kind::Everything);
    EXPECT_NE(first.why.find("no journal"), std::string::npos) << first.why;
    ASSERT_FALSE(j->enter({"ou=a,o=x"}));
    j->leave({"ou=a,o=x"});
    ASSERT_FALSE(j->close("txn 42"));
    JournalResolution again = readBack("txn 42");
    EXPECT_EQ(again.kind, Kind::Clean);
    EXPECT_EQ(again.stamp, "txn 42");
}

// Each row: a run's enter/leave steps, then a kill; what the start repairs.
struct KillRow {
    const char* name;
    // Played in order against one journal. The same DN may be entered again before it is left, as
    // two overlapping operations would do.
    std::vector<std::pair<char, std::vector<std::string>>> steps;  // '+' enter, '-' leave
    // A set, because neither the order nor the repetition of marks matters. An empty set means the
    // start must report a clean journal.
    std::set<std::string> mustRepair;
};

TEST_F(JournalTest, AKillLeavesEveryCounterInFlightMarked) {
    // In the shared row ou=a is entered twice and left once, so one operation still holds it. In
    // the move row ou=old is left and not entered again, so only ou=new and o=x remain. The
    // odd-bytes row gives the length 5 explicitly, since a plain literal would end at its zero
    // byte.
    const std::vector<KillRow> rows = {
        {"nothing in flight", {{'+', {"ou=a"}}, {'-', {"ou=a"}}}, {}},
        {"one operation", {{'+', {"ou=b,ou=a", "ou=a"}}}, {"ou=b,ou=a", "ou=a"}},
        {"shared mark, one still in flight", {{'+', {"ou=a"}}, {'+', {"ou=a"}}, {'-', {"ou=a"}}}, {"ou=a"}},
        {"a move over two chains", {{'+', {"ou=old", "ou=new", "o=x"}}, {'-', {"ou=old", "ou=new", "o=x"}},
                                    {'+', {"ou=new", "o=x"}}},
         {"ou=new", "o=x"}},
        {"DNs with odd bytes", {{'+', {"cn=a\nb,ou=\\5c", std::string("cn=\0z", 5)}}},
         {"cn=a\nb,ou=\\5c", std::string("cn=\0z", 5)}},
    };
    // Both ways of syncing must give the same file contents after a kill of the process.
    for (JournalSync sync : {JournalSync::PageCache, JournalSync::Durable}) {
        for (const KillRow& row : rows) {
            SCOPED_TRACE(row.name);
            // Without this, marks left by the previous row would be read back as part of this one.
            std::remove(path_.c_str());
            std::unique_ptr<Journal> j;
            restart(&j, eager(sync));
            for (const auto& [what, dns] : row.steps) {
                if (what == '+')
                    ASSERT_FALSE(j->enter(dns));
                else
                    j->leave(dns);
            }
            j.reset();  // killed: no close
            JournalResolution r = readBack();
            std::set<std::string> named(r.counters.begin(), r.counters.end());
            EXPECT_EQ(named, row.mustRepair);
            EXPECT_EQ(r.kind, row.mustRepair.empty() ? Kind::Clean : Kind::Counters);
        }
    }
}

// Opening only reads the marks; beginRun() is what drops them. A start killed between the two must
// therefore find ou=a again, while a start that got through beginRun() leaves a clean journal even
// though it was then killed.
TEST_F(JournalTest, MarksStayUntilTheRepairIsDoneSoAKilledRepairRepairsAgain) {
    std::unique_ptr<Journal> j;
    restart(&j);
    ASSERT_FALSE(j->enter({"ou=a"}));
    j.reset();
    JournalResolution r;
    ASSERT_FALSE(Journal::open(path_, eager(), "", &j, &r));  // killed before beginRun()
    j.reset();
    EXPECT_EQ(readBack().counters, std::vector<std::string>{"ou=a"});
    restart(&j);
    j.reset();
    EXPECT_EQ(readBack().kind, Kind::Clean);
}

// An hour can't pass during the test, so the mark of the finished operation is still in the file
// at the kill. Naming a counter that needs no repair is allowed; leaving one out is not.
TEST_F(JournalTest, IdleMarksAreDroppedOnlyAfterTheSettlingTime) {
    Journal::Options slow = eager();
    slow.settleEvery = std::chrono::hours(1);
    std::unique_ptr<Journal> j;
    restart(&j, slow);
    ASSERT_FALSE(j->enter({"ou=a"}));
    j->leave({"ou=a"});
    j.reset();
    EXPECT_EQ(readBack().counters, std::vector<std::string>{"ou=a"}) << "a stale mark costs a recount";
}

// One clean stop is read with the same stamp, with none and with a different one. Only the
// different stamp forces a full recount, because the journal can't tell which counters the change
// touched.
TEST_F(JournalTest, TheStampOfACleanStopTellsAnOfflineChange) {
    std::unique_ptr<Journal> j;
    restart(&j);
    ASSERT_FALSE(j->close("txn 7"));
    EXPECT_EQ(readBack("txn 7").kind, Kind::Clean);
    EXPECT_EQ(readBack("").kind, Kind::Clean) << "no stamp to compare";
    JournalResolution changed = readBack("txn 9");
    EXPECT_EQ(changed.kind, Kind::Everything);
    EXPECT_NE(changed.why.find("changed while the server was stopped"), std::string::npos) << changed.why;
}

TEST_F(JournalTest, AnOfflineToolMeansEveryCounterUntilAStartRecountedThem) {
    for (bool before : {false, true}) {
        SCOPED_TRACE(before ? "after a clean stop" : "no journal yet");
        std::remove(path_.c_str());
        std::unique_ptr<Journal> j;
        if (before) {
            restart(&j);
            ASSERT_FALSE(j->close("txn 3"));
        }
        ASSERT_FALSE(Journal::markChangedOffline(path_, "slapadd", JournalSync::Durable));
        // The stamp equals that of the clean stop, so a full recount here can only come from the
        // offline mark and not from a stamp mismatch.
        JournalResolution r = restart(&j, eager(), "txn 3");
        EXPECT_EQ(r.kind, Kind::Everything);
        EXPECT_NE(r.why.find("changed offline (slapadd)"), std::string::npos) << r.why;
        ASSERT_FALSE(j->enter({"ou=a"}));
        j.reset();
        EXPECT_EQ(readBack().counters, std::vector<std::string>{"ou=a"}) << "the start's rewrite drops the mark";
    }
    // A mark that can't be written must be reported, or the offline change would go unnoticed at
    // the next start.
    EXPECT_TRUE(Journal::markChangedOffline(dir_ / "no/such/dir", "slapadd", JournalSync::Durable));
}

TEST_F(JournalTest, EnterBeforeTheRunAndBadPathsAreRefused) {
    std::unique_ptr<Journal> j;
    JournalResolution r;
    EXPECT_TRUE(Journal::open("relative/path", eager(), "", &j, &r));
    ASSERT_FALSE(Journal::open(path_, eager(), "", &j, &r));
    EXPECT_TRUE(j->enter({"ou=a"})) << "not running yet";
    // A missing directory looks like a missing journal when opening, so open() succeeds. The error
    // comes from beginRun(), the first call that has to write, and its message must name the path.
    ASSERT_FALSE(Journal::open(dir_ / "missing-dir/j", eager(), "", &j, &r));
    auto e = j->beginRun();
    ASSERT_TRUE(e);
    EXPECT_NE(e.message().find("missing-dir"), std::string::npos) << e.message();
}

// A well-formed journal of a kill, cut and scribbled over in each way a torn
// write or a stranger could leave it: never read as anything but Everything.
TEST_F(JournalTest, ADamagedJournalMeansEveryCounter) {
    std::unique_ptr<Journal> j;
    restart(&j);
    ASSERT_FALSE(j->enter({"ou=a,o=x", "o=x"}));
    j.reset();
    const std::string good = fileText(path_);
    // Proves the undamaged text parses, so the failures below come from the damage and not from a
    // bad starting point.
    ASSERT_EQ(parseJournal(good).kind, Kind::Counters);
    std::string flipped = good;
    // Changes one bit in the last record and keeps the file's length and line breaks, so the
    // damage doesn't show as a cut record.
    flipped[flipped.size() - 3] ^= 0x01;
    std::string badSum = good;
    // A record is a letter, a space, then the checksum. Counting from the header's newline, +1 is
    // the letter, +2 the space and +3 the first checksum digit; g is the first letter that is not
    // a hex digit.
    badSum[good.find('\n') + 3] = 'g';
    const std::vector<std::pair<const char*, std::string>> rows = {
        {"empty file", ""},
        {"torn header", good.substr(0, 10)},
        {"torn last record", good.substr(0, good.size() - 1)},
        {"flipped payload byte", flipped},
        {"checksum not hex", badSum},
        {"garbage appended", good + "garbage\n"},
        {"unknown record", good + "X 00000000 y\n"},
        {"bad escape", std::string(branchtally::core::kJournalHeader) + "M 00000000 a\\q\n"},
        {"other version", "branchtally-journal 2\n"},
        {"binary", std::string("\0\1\2\3\n", 5)},
    };
    for (const auto& [name, bytes] : rows) {
        SCOPED_TRACE(name);
        writeFile(path_, bytes);
        JournalResolution r = readBack();
        EXPECT_EQ(r.kind, Kind::Everything);
        EXPECT_FALSE(r.why.empty());
    }
    ASSERT_EQ(std::remove(path_.c_str()), 0);
    // The path now exists but can't be read as a file, which must not be mistaken for a clean
    // stop.
    ASSERT_EQ(::mkdir(path_.c_str(), 0700), 0);
    EXPECT_EQ(readBack().kind, Kind::Everything) << "a directory in its place";
}

// Operations on shared and private counters from many threads; at random
// moments the file is copied as a kill would leave it. Whatever was inside
// enter()..leave() at that moment must be named by the copy.
TEST_F(JournalTest, ConcurrentOperationsAreAlwaysCoveredByTheFile) {
    for (unsigned seed = 1; seed <= 6; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::remove(path_.c_str());
        std::unique_ptr<Journal> j;
        // Seeds 1, 3 and 5 run with PageCache, seeds 2, 4 and 6 with Durable.
        restart(&j, eager(seed % 2 ? JournalSync::PageCache : JournalSync::Durable));
        std::mutex viewMutex;
        // A multiset, since all four workers hold o=x and may do so at the same moment; a plain
        // set would forget it when the first of them left.
        std::multiset<std::string> inside;
        std::atomic<bool> stop{false};
        std::atomic<int> failures{0};
        std::vector<std::thread> workers;
        for (int t = 0; t < 4; ++t) {
            workers.emplace_back([&, t] {
                // Gives each worker its own repeatable sequence: seed 1 uses 100 to 103, seed 2
                // uses 200 to 203.
                std::mt19937 rng(seed * 100 + t);
                while (!stop) {
                    std::vector<std::string> dns = {"o=x", "ou=" + std::to_string(rng() % 6) + ",o=x"};
                    if (j->enter(dns)) {
                        // Only counted here and checked after the join, because a fatal assertion
                        // inside a worker would not end the test body.
                        ++failures;
                        return;
                    }
                    {
                        std::lock_guard<std::mutex> l(viewMutex);
                        // Added after enter() has returned and removed before leave() is called,
                        // so this view never claims more than what is really in flight.
                        inside.insert(dns.begin(), dns.end());
                    }
                    std::this_thread::sleep_for(std::chrono::microseconds(rng() % 200));
                    {
                        std::lock_guard<std::mutex> l(viewMutex);
                        // Erases through an iterator to take out one copy; erasing by value would
                        // also remove the copies of the other workers.
                        for (const std::string& dn : dns)
                            inside.erase(inside.find(dn));
                    }
                    j->leave(dns);
                }
            });
        }
        std::mt19937 rng(seed);
        for (int shot = 0; shot < 20; ++shot) {
            std::this_thread::sleep_for(std::chrono::microseconds(rng() % 3000));
            // Held through the read and the comparison, so no operation in the view can reach
            // leave() meanwhile. Workers may still be inside enter(), so the file can be changing
            // as it is read and must parse all the same.
            std::lock_guard<std::mutex> l(viewMutex);
            JournalResolution r = parseJournal(fileText(path_));
            ASSERT_NE(r.kind, Kind::Everything) << r.why;
            std::set<std::string> named(r.counters.begin(), r.counters.end());
            // Checked in one direction only: the file may name more counters than the view, for
            // example one whose enter() has just returned.
            for (const std::string& dn : inside)
                EXPECT_EQ(named.count(dn), 1u) << dn << " is in flight but not in the journal";
        }
        stop = true;
        for (std::thread& w : workers)
            w.join();
        EXPECT_EQ(failures, 0);
    }
}

}  // namespace
