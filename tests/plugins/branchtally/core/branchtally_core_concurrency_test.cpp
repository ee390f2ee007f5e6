// Many clients at once through the core over a fake backend: each workload
// of the table runs over several seeds, and every counter must equal a
// recount afterwards. Under ThreadSanitizer too.
#include "tests/plugins/branchtally/core/CoreDriver.h"

#include <gtest/gtest.h>

#include <random>
#include <thread>

namespace {

using namespace faketally;
using branchtally::core::Settings;

// Runs eight threads of randomly chosen writes against one shared directory and compares the
// counters with a recount once they have all stopped. runWorkload() creates the directory and
// instances and has a World build the tree; each thread then gets its own CoreDriver and World
// over the shared ones. Targets are picked from snapshots, so a write may find its entry gone or
// moved and be refused. That is expected: step() ignores results, and a run is judged by drift,
// logged failures and failed finishes.
const Settings kTally{"count", "branch", "tallied"};
// Shares the counter class with kTally but has its own attribute and counted class, so two
// instances keep separate counts on the same entries.
const Settings kGroups{"groups", "branch", "group"};

enum Op { addLeaf, deleteLeaf, replaceClasses, classValue, sharedCycle, moveBranch, moveLeaf, remakeCounter, refuse };

struct Workload {
    const char* name;
    // Relative shares, not percentages: weights 1 and 6 give the second operation six steps in
    // seven on average.
    std::vector<std::pair<Op, int>> weights;
};
// GoogleTest finds this overload and prints the name instead of the raw bytes of the parameter.
void PrintTo(const Workload& w, std::ostream* os) { *os << w.name; }

// Counters: o=t, ou=c1, ou=c2, ou=c3 below ou=c1; moving branches ou=mK that
// start below ou=c1; counter entries ou=rK that come and go below ou=c2.
class World {
public:
    World(FakeDirectory& dir, CoreDriver& client) : dir_(dir), client_(client) {}

    // The fixed tree goes straight into the directory, past the instances. That keeps the counts
    // exact because none of it has a counted class. The base entries do, so they must go through
    // the client. Call this before the threads start.
    void build(bool withEntries) {
        dir_.add("o=t", {"org", "branch"});
        dir_.add("ou=c1,o=t", {"unit", "branch"});
        dir_.add("ou=c2,o=t", {"unit", "branch"});
        dir_.add("ou=p,ou=c1,o=t", {"unit"});
        dir_.add("ou=c3,ou=p,ou=c1,o=t", {"unit", "branch"});
        for (int k = 0; k < 3; ++k)
            client_.add("ou=m" + std::to_string(k) + ",ou=c1,o=t", {"unit", "branch"});
        // Entries 0, 3, 6 and 9 are plain and land on parents 0, 3, 2 and 1, so each of the four
        // fixed parents starts with one plain and two counted entries, and "o=t" starts at 8.
        if (withEntries)
            for (int i = 0; i < 12; ++i)
                client_.add("cn=base" + std::to_string(i) + "," + parents()[i % parents().size()],
                            i % 3 ? std::set<std::string>{"person", "tallied", "group"} : std::set<std::string>{"person"});
    }

    void step(Op op, std::mt19937& rng, int thread, int i) {
        // The list must not be empty, since the modulus would be zero. Lists from ofKind() are
        // therefore checked first.
        auto pick = [&](const std::vector<std::string>& v) { return v[rng() % v.size()]; };
        auto classes = [&]() {
            std::set<std::string> c{"person"};
            if (rng() % 2)
                c.insert("tallied");
            if (rng() % 2)
                c.insert("group");
            return c;
        };
        switch (op) {
        case addLeaf: {
            // Thread and step make the name unique within a run: thread 3 at step 17 adds
            // "cn=3-17". The add can then fail only because the parent has gone or moved.
            std::string dn = "cn=" + std::to_string(thread) + "-" + std::to_string(i) + "," + pick(livingParents());
            client_.add(dn, classes());
            if (rng() % 2)
                client_.remove(dn);  // at once, by the same client
            break;
        }
        case deleteLeaf: {
            auto leaves = ofKind("cn=");
            if (!leaves.empty())
                client_.remove(pick(leaves));
            break;
        }
        case replaceClasses: {
            auto leaves = ofKind("cn=");
            if (!leaves.empty())
                client_.setClasses(pick(leaves), classes());
            break;
        }
        case classValue: {
            // Add or delete one value, as a modify of the stored entry.
            auto leaves = ofKind("cn=");
            if (leaves.empty())
                break;
            std::string dn = pick(leaves);
            bool adding = rng() % 2;
            // Goes through run() so that the classes are read after begin() has succeeded, not
            // when the leaf was picked. Adding a value already there, or erasing an absent one,
            // gives a modify that changes no membership.
            client_.run(Kind::modify, dn, "", [&] {
                auto now = dir_.classesOf(dn);
                if (!now)
                    return false;
                if (adding)
                    now->insert("tallied");
                else
                    now->erase("tallied");
                return dir_.setClasses(dn, *now);
            });
            break;
        }
        case sharedCycle: {
            // Just four names for all threads, so they keep meeting on the same entries. These lie
            // below the deepest fixed counter, so a change of membership reaches c3, c1 and "o=t".
            std::string dn = "cn=s" + std::to_string(rng() % 4) + ",ou=c3,ou=p,ou=c1,o=t";
            switch (rng() % 3) {
            case 0:
                client_.remove(dn);
                break;
            case 1:
                client_.setClasses(dn, {"person"});
                break;
            default:
                // The add fails when the entry exists; replacing its classes then brings it back
                // to counted.
                if (!client_.add(dn, {"person", "tallied"}))
                    client_.setClasses(dn, {"person", "tallied", "group"});
            }
            break;
        }
        case moveBranch: {
            std::string from = where("ou=m" + std::to_string(rng() % 3));
            std::string to = pick(counters());
            // The name between "ou=" and the first comma is kept: "ou=m1,ou=c1,o=t" moved to c2
            // becomes "ou=m1,ou=c2,o=t". If the branch is already under the chosen counter, the
            // new DN is taken and the directory refuses.
            if (!from.empty() && !branchtally::core::isWithin(to, from))
                client_.rename(from, "ou=" + from.substr(3, from.find(',') - 3) + "," + to);
            break;
        }
        case moveLeaf: {
            auto leaves = ofKind("cn=");
            if (leaves.empty())
                break;
            std::string dn = pick(leaves);
            client_.rename(dn, dn.substr(0, dn.find(',')) + "," + pick(livingParents()));
            break;
        }
        case remakeCounter: {
            std::string dn = "ou=r" + std::to_string(rng() % 2) + ",ou=c2,o=t";
            switch (rng() % 3) {
            case 0:
                // Refused while leaves lie below, as addLeaf and moveLeaf may have put them there.
                client_.remove(dn);
                break;
            case 1:
                // Switches the counter class off and on while leaves may lie below, so the count
                // has to be right again when the class returns.
                client_.setClasses(dn, rng() % 2 ? std::set<std::string>{"unit"} : std::set<std::string>{"unit", "branch"});
                break;
            default:
                client_.add(dn, {"unit", "branch"});
            }
            break;
        }
        case refuse:
            // The directory is not touched, so this step must leave the counts alone and hold
            // nothing that blocks the other threads.
            client_.refused(rng() % 2 ? Kind::add : Kind::remove, pick(livingParents()));
            break;
        }
    }

private:
    std::vector<std::string> counters() {
        std::vector<std::string> out = {"ou=c1,o=t", "ou=c2,o=t", "ou=c3,ou=p,ou=c1,o=t"};
        return out;
    }
    std::vector<std::string> parents() { return {"ou=c1,o=t", "ou=c2,o=t", "ou=p,ou=c1,o=t", "ou=c3,ou=p,ou=c1,o=t"}; }
    // Fixed parents plus wherever the moving branches and the remade counters are now.
    std::vector<std::string> livingParents() {
        // The fixed parents are never removed or moved, so the list is never empty.
        std::vector<std::string> out = parents();
        for (auto& dn : dir_.dns())
            if (dn.rfind("ou=m", 0) == 0 || dn.rfind("ou=r", 0) == 0)
                out.push_back(dn);
        return out;
    }
    std::vector<std::string> ofKind(const std::string& prefix) {
        std::vector<std::string> out;
        for (auto& dn : dir_.dns())
            if (dn.rfind(prefix, 0) == 0)
                out.push_back(dn);
        return out;
    }
    std::string where(const std::string& rdn) {
        // The comma is part of the comparison, so "ou=m1" would not match a DN starting with
        // "ou=m10".
        for (auto& dn : dir_.dns())
            if (dn.compare(0, rdn.size() + 1, rdn + ",") == 0)
                return dn;
        return std::string();
    }
    FakeDirectory& dir_;
    CoreDriver& client_;
};

// Operations that pick existing leaves are paired with addLeaf, because some runs start without
// any. sharedCycle makes its own entries.
const std::vector<Workload> kWorkloads = {
    {"add then delete on empty branches", {{addLeaf, 1}}},
    {"objectClass replace on shared entries", {{addLeaf, 1}, {replaceClasses, 6}}},
    {"add and delete of the class value", {{addLeaf, 1}, {classValue, 6}}},
    {"delete, drop, add back the same entries", {{sharedCycle, 1}}},
    {"shared branches moved between counters", {{addLeaf, 1}, {moveBranch, 3}}},
    {"moves with adds and deletes inside", {{addLeaf, 3}, {deleteLeaf, 2}, {moveBranch, 3}, {replaceClasses, 1}}},
    {"counter entries deleted and made again", {{remakeCounter, 3}, {addLeaf, 2}, {deleteLeaf, 1}}},
    {"leaf moves and refused writes", {{addLeaf, 2}, {moveLeaf, 3}, {refuse, 1}}},
    {"all mixed",
     {{addLeaf, 3}, {deleteLeaf, 2}, {replaceClasses, 2}, {classValue, 2}, {sharedCycle, 2}, {moveBranch, 2},
      {moveLeaf, 2}, {remakeCounter, 2}, {refuse, 1}}},
};

void runWorkload(const Workload& w, unsigned seed, bool withEntries, bool twoInstances, bool ownTransaction = false) {
    FakeDirectory dir;
    Instance tally{kTally, dir};
    Instance groups{kGroups, dir};
    std::vector<Instance*> instances{&tally};
    if (twoInstances)
        instances.push_back(&groups);
    CoreDriver setup{dir, instances};
    World world{dir, setup};
    world.build(withEntries);
    int total = 0;
    for (auto& [op, weight] : w.weights)
        total += weight;
    std::vector<std::thread> clients;
    for (int t = 0; t < 8; ++t)
        clients.emplace_back([&, t] {
            // One driver per thread, as failedFinishes is a plain int. The instances behind the
            // drivers are shared, and that is where the threads contend.
            CoreDriver client{dir, instances};
            client.ownTransaction = ownTransaction;
            World mine{dir, client};
            // Gives each thread its own number sequence: seed 1 uses 131 to 138, seed 2 uses 262
            // to 269. The seed fixes the numbers drawn, not how the threads interleave.
            std::mt19937 rng(seed * 131 + static_cast<unsigned>(t));
            for (int i = 0; i < 120; ++i) {
                int r = static_cast<int>(rng() % static_cast<unsigned>(total));
                // Walks the weights until r falls inside one. With weights 1 and 6, r = 0 takes
                // the first; r = 3 is not below 1, becomes 2, and takes the second.
                for (auto& [op, weight] : w.weights) {
                    if (r < weight) {
                        mine.step(op, rng, t, i);
                        break;
                    }
                    r -= weight;
                }
            }
            EXPECT_EQ(client.failedFinishes, 0);
        });
    // The checks must wait for this: during a write an entry may already have changed while its
    // counters have not.
    for (auto& c : clients)
        c.join();
    EXPECT_EQ(dir.drifted(kTally), std::vector<std::string>()) << w.name << " seed " << seed;
    // Without the second instance nothing maintains "groups", so comparing it would report drift.
    if (twoInstances) {
        EXPECT_EQ(dir.drifted(kGroups), std::vector<std::string>()) << w.name << " seed " << seed;
    }
    EXPECT_EQ(dir.failures, std::vector<std::string>()) << w.name;
}

class CoreInterleavings : public ::testing::TestWithParam<Workload> {};

TEST_P(CoreInterleavings, EveryCounterEqualsTheRecount) {
    for (unsigned seed = 1; seed <= 4; ++seed) {
        // Even seeds start with the base entries, odd ones with empty branches.
        runWorkload(GetParam(), seed, seed % 2 == 0, false);
        if (HasFailure())
            return;
    }
}

TEST_P(CoreInterleavings, TwoInstancesOnOneDatabaseBothExact) { runWorkload(GetParam(), 7, true, true); }

// Adds and modifies whose counters ride in their own transactions (or in a
// later writer's), beside deletes and renames written in rounds.
TEST_P(CoreInterleavings, OperationsWritingInTheirOwnTransactionExact) {
    for (unsigned seed = 11; seed <= 13; ++seed) {
        // Seed 12 starts with the base entries, and seed 13 runs both instances.
        runWorkload(GetParam(), seed, seed % 2 == 0, seed == 13, true);
        if (HasFailure())
            return;
    }
}

INSTANTIATE_TEST_SUITE_P(Workloads, CoreInterleavings, ::testing::ValuesIn(kWorkloads),
                         [](const ::testing::TestParamInfo<Workload>& info) {
                             std::string n;
                             // GoogleTest accepts only letters, digits and underscores in these
                             // names, so "all mixed" becomes "all_mixed". The results must also
                             // stay distinct.
                             for (const char* p = info.param.name; *p; ++p)
                                 n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return n;
                         });

}  // namespace
