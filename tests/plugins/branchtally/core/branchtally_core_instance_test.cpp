// The counting rule, one client at a time: what each kind of write does to
// the counters above it, decided from the target's states.
#include "plugins/branchtally/core/Instance.h"
#include "tests/plugins/branchtally/core/CoreDriver.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using namespace faketally;
using branchtally::core::Settings;

const Settings kTally{"count", "branch", "tallied"};
const Settings kGroups{"groups", "branch", "group"};

// o=t (counter) > ou=a (counter) > ou=p (plain) > ou=b (counter); ou=c (counter) beside.
class CoreRule : public ::testing::Test {
protected:
    void SetUp() override {
        for (auto& [dn, cls] : std::vector<std::pair<std::string, std::set<std::string>>>{
                 {"o=t", {"org", "branch"}},
                 {"ou=a,o=t", {"unit", "branch"}},
                 {"ou=p,ou=a,o=t", {"unit"}},
                 {"ou=b,ou=p,ou=a,o=t", {"unit", "branch"}},
                 {"ou=c,o=t", {"unit", "branch"}}})
            ASSERT_TRUE(dir.add(dn, cls));
    }
    void expectExact(const Settings& s = kTally) {
        EXPECT_EQ(dir.drifted(s), std::vector<std::string>());
        EXPECT_EQ(dir.failures, std::vector<std::string>());
    }
    FakeDirectory dir;
    Instance one{kTally, dir};
    CoreDriver client{dir, {&one}};
};

TEST_F(CoreRule, AddAndDeleteCountOnEveryCounterAbove) {
    ASSERT_TRUE(client.add("cn=x,ou=b,ou=p,ou=a,o=t", {"person", "tallied"}));
    EXPECT_EQ(dir.stored("ou=b,ou=p,ou=a,o=t", "count"), 1);
    EXPECT_EQ(dir.stored("ou=a,o=t", "count"), 1);
    EXPECT_EQ(dir.stored("o=t", "count"), 1);
    EXPECT_EQ(dir.stored("ou=c,o=t", "count"), 0);
    ASSERT_TRUE(client.add("cn=y,ou=b,ou=p,ou=a,o=t", {"person"}));
    ASSERT_TRUE(client.remove("cn=x,ou=b,ou=p,ou=a,o=t"));
    EXPECT_EQ(dir.stored("o=t", "count"), 0);
    expectExact();
}

// Each row: classes before, classes after a modify; the counters follow the
// entry's membership whatever the request looked like.
TEST_F(CoreRule, ModifyCountsTheChangeOfMembership) {
    struct Row {
        std::set<std::string> before, after;
        std::int64_t top;
    } rows[] = {
        {{"person"}, {"person", "tallied"}, 1},
        {{"person", "tallied"}, {"person"}, 0},
        {{"person", "tallied"}, {"person", "tallied"}, 1},  // delete and add back, permissive add
        {{"person"}, {"person", "extra"}, 0},
    };
    int n = 0;
    for (auto& row : rows) {
        std::string dn = "cn=m" + std::to_string(n++) + ",ou=b,ou=p,ou=a,o=t";
        std::int64_t base = dir.stored("o=t", "count");
        ASSERT_TRUE(client.add(dn, row.before));
        ASSERT_TRUE(client.setClasses(dn, row.after));
        EXPECT_EQ(dir.stored("o=t", "count") - base, row.top) << dn;
    }
    expectExact();
}

TEST_F(CoreRule, FailedAndRefusedWritesCountNothingAndReleaseTheirLocks) {
    EXPECT_FALSE(client.add("cn=x,ou=missing,o=t", {"tallied"}));
    ASSERT_TRUE(client.add("cn=x,ou=c,o=t", {"tallied"}));
    EXPECT_FALSE(client.add("cn=x,ou=c,o=t", {"tallied"}));
    EXPECT_FALSE(client.remove("ou=c,o=t"));  // not a leaf
    client.refused(Kind::remove, "cn=x,ou=c,o=t");
    client.refused(Kind::add, "cn=z,ou=c,o=t");
    // Were a lock left behind this would time out.
    ASSERT_TRUE(client.remove("cn=x,ou=c,o=t"));
    EXPECT_EQ(dir.stored("ou=c,o=t", "count"), 0);
    expectExact();
}

// An operation that writes in its own transaction keeps its locks past
// finish(); when that transaction does not commit, the next writes count by
// what the directory holds, not by what the operation taught the cache.
TEST_F(CoreRule, AnOwnTransactionThatDidNotCommitIsForgotten) {
    const std::string b = "ou=b,ou=p,ou=a,o=t";
    ASSERT_TRUE(client.add("cn=1," + b, {"tallied"}));
    Operation op;
    op.writesInOwnTransaction(true);
    ASSERT_EQ(one.begin(op, Kind::modify, b), Status::ok);
    ASSERT_TRUE(dir.setClasses(b, {"unit"}));  // no longer a counter entry
    ASSERT_EQ(one.finish(op, true), Status::ok);
    std::atomic<bool> added{false};
    std::thread other([&] {
        CoreDriver second{dir, {&one}};
        added = second.add("cn=2," + b, {"tallied"});
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(added.load());  // still waiting for the locks
    ASSERT_TRUE(dir.setClasses(b, {"unit", "branch"}));  // the transaction rolled back
    EXPECT_EQ(one.settle(op, false), Status::ok);
    other.join();
    EXPECT_TRUE(added.load());
    EXPECT_EQ(dir.stored(b, "count"), 2);
    expectExact();
}

TEST_F(CoreRule, MovesCarryTheBranchBetweenCounters) {
    ASSERT_TRUE(client.add("ou=m,ou=b,ou=p,ou=a,o=t", {"unit", "tallied", "branch"}));
    ASSERT_TRUE(client.add("cn=1,ou=m,ou=b,ou=p,ou=a,o=t", {"tallied"}));
    ASSERT_TRUE(client.add("cn=2,ou=m,ou=b,ou=p,ou=a,o=t", {"tallied"}));
    ASSERT_TRUE(client.add("cn=3,ou=m,ou=b,ou=p,ou=a,o=t", {"person"}));
    EXPECT_EQ(dir.stored("ou=b,ou=p,ou=a,o=t", "count"), 3);
    ASSERT_TRUE(client.rename("ou=m,ou=b,ou=p,ou=a,o=t", "ou=m,ou=c,o=t"));
    EXPECT_EQ(dir.stored("ou=b,ou=p,ou=a,o=t", "count"), 0);
    EXPECT_EQ(dir.stored("ou=a,o=t", "count"), 0);
    EXPECT_EQ(dir.stored("ou=c,o=t", "count"), 3);
    EXPECT_EQ(dir.stored("o=t", "count"), 3);
    EXPECT_EQ(dir.stored("ou=m,ou=c,o=t", "count"), 2);  // the branch's own counter is unchanged
    // A leaf rename in place, and one whose new RDN drops the class.
    ASSERT_TRUE(client.rename("cn=1,ou=m,ou=c,o=t", "cn=9,ou=m,ou=c,o=t"));
    expectExact();
}

TEST_F(CoreRule, RenameThatChangesMembershipCountsIt) {
    // The backend applies the new RDN's class: model it as a rename, then the
    // classes the stored entry has after it.
    ASSERT_TRUE(client.add("cn=r,ou=b,ou=p,ou=a,o=t", {"person"}));
    Operation op;
    ASSERT_EQ(one.begin(op, Kind::rename, "cn=r,ou=b,ou=p,ou=a,o=t", "cn=r,ou=c,o=t"), Status::ok);
    ASSERT_TRUE(dir.rename("cn=r,ou=b,ou=p,ou=a,o=t", "cn=r,ou=c,o=t"));
    ASSERT_TRUE(dir.setClasses("cn=r,ou=c,o=t", {"person", "tallied"}));
    ASSERT_EQ(one.finish(op, true), Status::ok);
    EXPECT_EQ(dir.stored("ou=c,o=t", "count"), 1);
    EXPECT_EQ(dir.stored("o=t", "count"), 1);
    expectExact();
}

TEST_F(CoreRule, CounterEntriesMadeDeletedAndMadeAgain) {
    ASSERT_TRUE(client.add("ou=n,o=t", {"unit"}));
    ASSERT_TRUE(client.add("cn=1,ou=n,o=t", {"tallied"}));
    ASSERT_TRUE(client.add("cn=2,ou=n,o=t", {"tallied"}));
    // Becoming a counter entry starts from what lies below.
    ASSERT_TRUE(client.setClasses("ou=n,o=t", {"unit", "branch"}));
    EXPECT_EQ(dir.stored("ou=n,o=t", "count"), 2);
    ASSERT_TRUE(client.setClasses("ou=n,o=t", {"unit"}));
    ASSERT_TRUE(client.remove("cn=1,ou=n,o=t"));
    ASSERT_TRUE(client.setClasses("ou=n,o=t", {"unit", "branch"}));
    EXPECT_EQ(dir.stored("ou=n,o=t", "count"), 1);
    // Made again with a value of its own: it starts from what lies below, 0.
    ASSERT_TRUE(client.remove("cn=2,ou=n,o=t"));
    ASSERT_TRUE(client.remove("ou=n,o=t"));
    ASSERT_TRUE(client.run(Kind::add, "ou=n,o=t", "", [&] {
        bool made = dir.add("ou=n,o=t", {"unit", "branch"});
        dir.setStored("ou=n,o=t", "count", 7);
        return made;
    }));
    EXPECT_EQ(dir.stored("ou=n,o=t", "count"), 0);
    ASSERT_TRUE(client.add("cn=3,ou=n,o=t", {"tallied"}));
    EXPECT_EQ(dir.stored("ou=n,o=t", "count"), 1);
    expectExact();
}

TEST_F(CoreRule, TwoInstancesCountEachTheirOwn) {
    Instance groups{kGroups, dir};
    CoreDriver both{dir, {&one, &groups}};
    ASSERT_TRUE(both.add("cn=1,ou=c,o=t", {"tallied", "group"}));
    ASSERT_TRUE(both.add("cn=2,ou=c,o=t", {"group"}));
    ASSERT_TRUE(both.setClasses("cn=1,ou=c,o=t", {"group"}));
    EXPECT_EQ(dir.stored("ou=c,o=t", "count"), 0);
    EXPECT_EQ(dir.stored("ou=c,o=t", "groups"), 2);
    expectExact(kTally);
    expectExact(kGroups);
}

TEST_F(CoreRule, FailuresAreReportedAndRefuseWhatCannotBeCounted) {
    dir.failReads = true;
    Operation op;
    EXPECT_EQ(one.begin(op, Kind::remove, "ou=c,o=t"), Status::readFailed);
    EXPECT_FALSE(op.active());
    dir.failReads = false;
    dir.failWrites = true;
    ASSERT_EQ(one.begin(op, Kind::add, "cn=w,ou=c,o=t"), Status::ok);
    ASSERT_TRUE(dir.add("cn=w,ou=c,o=t", {"tallied"}));
    EXPECT_EQ(one.finish(op, true), Status::writeFailed);
    EXPECT_FALSE(dir.failures.empty());
    one.stop();
    EXPECT_EQ(one.begin(op, Kind::remove, "cn=w,ou=c,o=t"), Status::stopping);
}

}  // namespace
