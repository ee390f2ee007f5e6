// The start's repair over a host of our own: what it recounts after each way
// the last run ended, and what it leaves when the repair fails.
#include "plugins/branchtally/core/JournalStart.h"
#include "tests/support/ScratchDir.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

using namespace branchtally::core;
using Kind = JournalResolution::Kind;

// Records what the start asks for instead of touching a directory, so a test can tell single
// recounts from a full one and read the log lines.
struct FakeHost : RepairHost {
    std::vector<std::string> recounted;
    int everything = 0;
    std::vector<std::string> lines;
    std::string failOn;  // recounting this DN fails

    // A DN that fails is not added to recounted, so the list holds successful repairs only.
    bool recountCounter(const std::string& dn, std::string* why) override {
        if (dn == failOn) {
            *why = "base search answered 80";
            return false;
        }
        recounted.push_back(dn);
        return true;
    }
    // Reports a fixed 3 counters and leaves the list of failures untouched, which makes a full
    // recount succeed.
    bool recountEverything(std::size_t* n, std::vector<std::pair<std::string, std::string>>*, std::string*) override {
        ++everything;
        *n = 3;
        return true;
    }
    void log(const std::string& line) override { lines.push_back(line); }
};

// Each test gets its own scratch directory, and the starts within a test share one journal path,
// so each reads what the previous run left. dir_ must stay declared before path_, which is built
// from it.
class JournalStartTest : public ::testing::Test {
protected:
    qvtest::ScratchDir dir_{"journal-start"};
    std::string path_ = dir_ / "j";

    // The returned error is false on success, hence the ASSERT_FALSE around the calls. The stamp
    // is compared with the one given to the last close.
    JournalError start(FakeHost& host, std::unique_ptr<Journal>* j, StartReport* report, std::string stamp = "") {
        Journal::Options o;
        o.settleEvery = std::chrono::milliseconds(0);
        return startWithJournal(path_, o, stamp, host, j, report);
    }
};

TEST_F(JournalStartTest, EachWayTheLastRunEndedGetsItsRepair) {
    FakeHost first;
    std::unique_ptr<Journal> j;
    StartReport report;
    ASSERT_FALSE(start(first, &j, &report));
    EXPECT_EQ(report.kind, Kind::Everything);
    EXPECT_EQ(first.everything, 1);
    ASSERT_EQ(first.lines.size(), 2u);
    EXPECT_NE(first.lines[0].find("there is no journal"), std::string::npos) << first.lines[0];

    // o=x is entered twice and left once, so it is still marked along with ou=a, while ou=b is
    // balanced. The start after the kill therefore recounts just those two.
    ASSERT_FALSE(j->enter({"ou=a,o=x", "o=x"}));
    ASSERT_FALSE(j->enter({"ou=b,o=x", "o=x"}));
    j->leave({"ou=b,o=x", "o=x"});
    j.reset();  // killed
    FakeHost afterKill;
    ASSERT_FALSE(start(afterKill, &j, &report));
    EXPECT_EQ(report.kind, Kind::Counters);
    EXPECT_EQ(afterKill.recounted, (std::vector<std::string>{"o=x", "ou=a,o=x"}));
    EXPECT_EQ(afterKill.everything, 0);

    ASSERT_FALSE(j->close("s1"));
    FakeHost afterStop;
    ASSERT_FALSE(start(afterStop, &j, &report, "s1"));
    EXPECT_EQ(report.kind, Kind::Clean);
    EXPECT_TRUE(afterStop.recounted.empty());
    EXPECT_EQ(afterStop.everything, 0);
    EXPECT_TRUE(afterStop.lines.empty()) << "a clean start says nothing";

    // The journal was closed properly, but the stamp changes from s1 to s2, so the data was
    // altered while no journal was kept and a full recount is due.
    ASSERT_FALSE(j->close("s1"));
    FakeHost afterOfflineLoad;
    ASSERT_FALSE(start(afterOfflineLoad, &j, &report, "s2"));
    EXPECT_EQ(afterOfflineLoad.everything, 1);
}

TEST_F(JournalStartTest, ACounterThatCannotBeRepairedIsLoggedAndStaysMarked) {
    FakeHost host;
    std::unique_ptr<Journal> j;
    StartReport report;
    ASSERT_FALSE(start(host, &j, &report));
    ASSERT_FALSE(j->enter({"ou=a,o=x", "o=x"}));
    j.reset();

    FakeHost failing;
    failing.failOn = "ou=a,o=x";
    ASSERT_FALSE(start(failing, &j, &report)) << "the server still starts";
    // The kill left o=x and ou=a marked: the first is recounted and the second fails, which gives
    // one of each.
    EXPECT_EQ(report.recounted, 1u);
    EXPECT_EQ(report.failed, 1u);
    ASSERT_FALSE(failing.lines.empty());
    EXPECT_NE(failing.lines.back().find("could not recount ou=a,o=x (base search answered 80)"), std::string::npos)
        << failing.lines.back();
    ASSERT_FALSE(j->close("s"));

    FakeHost retry;
    ASSERT_FALSE(start(retry, &j, &report, "s"));
    // o=x was repaired and is not recounted again. The mark on ou=a outlives a close with a
    // matching stamp, so a failed repair is tried again at the next start.
    EXPECT_EQ(retry.recounted, std::vector<std::string>{"ou=a,o=x"}) << "even after a clean stop";
}

}  // namespace
