// Many clients at once against a real slapd, one row per kind of
// interleaving that used to make counters drift: each row runs over several
// seeds, waits until slapd's monitor shows every write's handlers returned,
// and compares every counter with a recount. The heavy variant runs more
// clients, operations and seeds.
#include "tests/plugins/branchtally/TallyServer.h"

#include <gtest/gtest.h>

#include <random>
#include <thread>

namespace {

using tally::Client;
using tally::kEast;
using tally::kPlain;
using tally::kReader;
using tally::kReaderPassword;
using tally::kRegion;
using tally::kUnit;

// Runs weighted random LDAP operations from many threads against one slapd and compares every
// counter with a recount after each seed. A Workload row gives the weights; runRow starts the
// server, and each thread draws operations by weight and passes them to its own Clients object,
// which carries them out. The threads share the directory and one atomic count of unexpected
// results, nothing else. Most operation results are ignored, because clients racing for the same
// entries make failures normal. Threads are joined and the writes have settled before the recount,
// which would otherwise compare a moving state.
enum Op { addLeaf, deleteLeaf, replaceClasses, classValue, sharedCycle, moveBranch, moveLeaf, remakeCounter, refuse };

struct Workload {
    const char* name;
    std::vector<std::pair<Op, int>> weights;
};
// GoogleTest calls this to print the parameter, so a failing row shows its name instead of raw
// bytes.
void PrintTo(const Workload& w, std::ostream* os) { *os << w.name; }

// Leaves may go below kPlain, but moved branches may not: moveBranch picks its target from
// kCounters.
const std::vector<std::string> kParents = {kUnit, kEast, kRegion, kPlain};
const std::vector<std::string> kCounters = {kUnit, kEast, kRegion};

class Clients {
public:
    // Each client has two connections, the writing one and the kReader one whose writes must be
    // refused. The generator is seeded from both numbers, so seed 1 with thread 2 gives 7921 and
    // each thread draws its own repeatable sequence.
    Clients(const std::string& url, const std::string& dn, const std::string& pw, int thread, unsigned seed,
            bool groups)
        : c_(url, dn, pw), reader_(url, kReader, kReaderPassword), rng_(seed * 7919 + static_cast<unsigned>(thread)),
          thread_(thread), groups_(groups) {}
    bool ok() const { return c_.ok() && reader_.ok(); }

    void step(Op op, int i) {
        switch (op) {
        case addLeaf: {
            // One time in three the leaf goes into one of the moving branches, at the place where
            // a search has just found it. Another client may move the branch before the add
            // arrives, and the add then fails and is not recorded.
            std::string parent = rng_() % 3 == 0 ? whereIs("ou=m" + std::to_string(rng_() % 3)) : pick(kParents);
            if (parent.empty())
                parent = kUnit;
            std::string dn = "cn=" + std::to_string(thread_) + "-" + std::to_string(i) + "," + parent;
            if (c_.add(dn, person(dn)) == LDAP_SUCCESS) {
                if (rng_() % 2)
                    c_.remove(dn);  // at once, by the same client
                else
                    mine_.push_back(dn);
            }
            break;
        }
        case deleteLeaf:
            if (!mine_.empty()) {
                size_t n = rng_() % mine_.size();
                // The result is ignored and the name is dropped either way, since the branch
                // holding the leaf may have been moved by another client and the stored DN may be
                // stale.
                c_.remove(mine_[n]);
                mine_.erase(mine_.begin() + static_cast<long>(n));
            }
            break;
        case replaceClasses:
            c_.modifyClasses(shared(), LDAP_MOD_REPLACE, classes());
            break;
        case classValue:
            // Adding a value that is present or deleting one that is absent fails. Such failures
            // are part of the mix and must leave the counters alone.
            c_.modifyClasses(shared(), rng_() % 2 ? LDAP_MOD_ADD : LDAP_MOD_DELETE, {"qvTallied"});
            break;
        case sharedCycle: {
            std::string dn = shared();
            switch (rng_() % 3) {
            case 0:
                c_.remove(dn);
                break;
            case 1:
                c_.modifyClasses(dn, LDAP_MOD_REPLACE, {"person"});
                break;
            default:
                // When the entry is already there the add fails, and the class value is added to
                // the existing entry instead, so this choice works on the entry in both states.
                if (c_.add(dn, person(dn)) != LDAP_SUCCESS)
                    c_.modifyClasses(dn, LDAP_MOD_ADD, {"qvTallied"});
            }
            break;
        }
        case moveBranch: {
            std::string rdn = "ou=m" + std::to_string(rng_() % 3);
            std::string at = whereIs(rdn);
            if (!at.empty())
                c_.rename(at, rdn, pick(kCounters));
            break;
        }
        case moveLeaf:
            if (!mine_.empty()) {
                // A reference into mine_, so the assignment after a successful rename updates the
                // stored DN in place; after a failed one the old DN stays.
                std::string& dn = mine_[rng_() % mine_.size()];
                std::string rdn = dn.substr(0, dn.find(','));
                std::string to = pick(kParents);
                if (c_.rename(dn, rdn, to) == LDAP_SUCCESS)
                    dn = rdn + "," + to;
            }
            break;
        case remakeCounter: {
            std::string dn = "ou=r" + std::to_string(rng_() % 2) + "," + kEast;
            switch (rng_() % 4) {
            case 0:
                c_.remove(dn);
                break;
            case 1:
                c_.modifyClasses(dn, rng_() % 2 ? LDAP_MOD_ADD : LDAP_MOD_DELETE, {"qvTallyBranch"});
                break;
            case 2:
                // For ou=r1 below kEast, substr(3, 2) takes r1 out of the DN as the unit's name.
                c_.addUnit(dn, dn.substr(3, 2), rng_() % 2, true);
                break;
            default:
                // These leaves are not put in mine_, so deleteLeaf and moveLeaf do not touch them.
                c_.add("cn=" + std::to_string(thread_) + "-" + std::to_string(i) + "," + dn, person(dn));
            }
            break;
        }
        case refuse:
            // The only operation whose result is checked. Any answer other than insufficient
            // access counts, and the total reaches the test through runRow.
            if (reader_.addPerson("cn=refused" + std::to_string(i) + "," + pick(kParents), "r", true) !=
                LDAP_INSUFFICIENT_ACCESS)
                ++unexpected;
            break;
        }
    }
    int unexpected = 0;

private:
    const std::string& pick(const std::vector<std::string>& v) { return v[rng_() % v.size()]; }
    std::vector<std::string> classes() {
        std::vector<std::string> c = {"person"};
        if (rng_() % 2)
            c.push_back("qvTallied");
        // groups_ is tested first, so rows with a single plug-in line draw no extra random number
        // and never use qvGrouped.
        if (groups_ && rng_() % 2)
            c.push_back("qvGrouped");
        return c;
    }
    Client::Attributes person(const std::string& dn) {
        // For cn=3-200007 below any parent this gives 3-200007: it skips the three characters of
        // cn= and stops at the first comma.
        std::string cn = dn.substr(3, dn.find(',') - 3);
        return {{"objectClass", classes()}, {"cn", {cn}}, {"sn", {cn}}};
    }
    // Only four names for all clients, so that several of them often work on the same entry at
    // once.
    std::string shared() { return "cn=s" + std::to_string(rng_() % 4) + "," + kUnit; }
    std::string whereIs(const std::string& rdn) {
        // An empty result means that the search found no such entry; callers have to handle it. A
        // DN that is returned can already be stale when it is used.
        auto found = c_.find("o=tally", "(" + rdn + ")");
        return found.empty() ? std::string() : found.front();
    }
    Client c_;
    Client reader_;
    std::mt19937 rng_;
    int thread_;
    bool groups_;
    // Leaves this client added and has not deleted itself. Only its own thread uses the list, so
    // it needs no lock.
    std::vector<std::string> mine_;
};

// The two-line test takes the last row with back(), so the mixed row has to stay at the end.
const std::vector<Workload> kWorkloads = {
    {"add then delete on empty branches", {{addLeaf, 1}}},
    {"objectClass replace on shared entries", {{replaceClasses, 1}}},
    {"add and delete of the class value", {{classValue, 1}}},
    {"delete, drop, add back the same entries", {{sharedCycle, 1}}},
    {"shared branches moved between counters", {{moveBranch, 1}}},
    {"moves with adds and deletes inside", {{addLeaf, 3}, {deleteLeaf, 1}, {moveBranch, 2}}},
    {"counter entries deleted and made again", {{remakeCounter, 1}}},
    {"leaf moves and refused writes", {{addLeaf, 1}, {moveLeaf, 2}, {refuse, 1}}},
    {"all mixed",
     {{addLeaf, 3}, {deleteLeaf, 2}, {replaceClasses, 2}, {classValue, 2}, {sharedCycle, 2}, {moveBranch, 2},
      {moveLeaf, 2}, {remakeCounter, 2}, {refuse, 1}}},
};

struct Size {
    int clients, ops, seeds;
};

void runRow(const Workload& w, Size size, bool twoLines) {
    tally::TallyServer s;
    std::vector<std::string> lines = {tally::pluginLine(tally::kArgs)};
    if (twoLines)
        lines.push_back(tally::pluginLine(
            "counterAttribute=qvGroupCount counterObjectClass=qvGroupBranch requiredObjectClass=qvGrouped"));
    lines.push_back(std::string("access to * by dn.exact=\"") + kReader + "\" read by * break");
    s.tallyDatabase(lines);
    std::string why;
    ASSERT_TRUE(s.start(&why)) << why;
    auto admin = s.admin();
    // Branches that move (counter entries themselves), entries they share.
    for (int k = 0; k < 3; ++k)
        ASSERT_EQ(LDAP_SUCCESS, admin->addUnit("ou=m" + std::to_string(k) + "," + kUnit, "m" + std::to_string(k),
                                               false, true));
    if (twoLines) {
        // The second plug-in line counts only on entries with its own counter class, so the class
        // is added to the existing branches before any client starts.
        for (const char* dn : {kRegion, kUnit, kEast})
            ASSERT_EQ(LDAP_SUCCESS, admin->modifyClasses(dn, LDAP_MOD_ADD, {"qvGroupBranch"}));
    }
    int total = 0;
    for (auto& [op, weight] : w.weights)
        total += weight;
    // The server is started once per row, so each seed begins with the entries and counters that
    // the previous one left.
    for (int seed = 1; seed <= size.seeds; ++seed) {
        std::vector<std::thread> threads;
        std::atomic<int> unexpected{0};
        for (int t = 0; t < size.clients; ++t)
            threads.emplace_back([&, t] {
                Clients c(s.server->url(), s.server->rootDN(), s.server->rootPassword(), t,
                          static_cast<unsigned>(seed), twoLines);
                if (!c.ok()) {
                    ++unexpected;
                    return;
                }
                std::mt19937 pickOp(static_cast<unsigned>(seed * 31 + t));
                for (int i = 0; i < size.ops; ++i) {
                    // Picks by weight. With weights 3, 1 and 2 the total is 6; a draw of 4 passes
                    // the first, leaving 1, passes the second, leaving 0, and takes the third.
                    int r = static_cast<int>(pickOp() % static_cast<unsigned>(total));
                    for (auto& [op, weight] : w.weights) {
                        if (r < weight) {
                            // The seed is part of the number, so leaves left by earlier seeds do
                            // not clash: thread 3 at step 7 of seed 2 adds cn=3-200007.
                            c.step(op, seed * 100000 + i);
                            break;
                        }
                        r -= weight;
                    }
                }
                unexpected += c.unexpected;
            });
        for (auto& t : threads)
            t.join();
        EXPECT_EQ(0, unexpected.load()) << w.name;
        ASSERT_TRUE(s.writesSettle());
        std::string report;
        EXPECT_TRUE(tally::matchesRecount(*admin, "o=tally", "qvTallyBranch", "qvTallyCount", "qvTallied", &report))
            << w.name << " seed " << seed << "\n"
            << report;
        if (twoLines) {
            EXPECT_TRUE(
                tally::matchesRecount(*admin, "o=tally", "qvGroupBranch", "qvGroupCount", "qvGrouped", &report))
                << w.name << " seed " << seed << "\n"
                << report;
        }
        // Later seeds would start from counters that are already wrong, so the row ends at the
        // first failing seed.
        if (::testing::Test::HasFailure())
            return;
    }
    EXPECT_EQ(std::string::npos, s.pluginLog().find("could not")) << s.pluginLog();
}

std::string rowName(const ::testing::TestParamInfo<Workload>& info) {
    std::string n;
    // GoogleTest accepts only letters, digits and underscores here, so "all mixed" becomes
    // all_mixed.
    for (const char* p = info.param.name; *p; ++p)
        n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return n;
}

class SlapdInterleavings : public ::testing::TestWithParam<Workload> {};

TEST_P(SlapdInterleavings, EveryCounterEqualsTheRecount) {
    // The heavy variant makes 16 * 150 * 5 = 12000 steps per row, the normal one 8 * 100 * 3 =
    // 2400.
    if (std::getenv("BRANCHTALLY_HEAVY"))
        runRow(GetParam(), {16, 150, 5}, false);
    else
        runRow(GetParam(), {8, 100, 3}, false);
}

INSTANTIATE_TEST_SUITE_P(Workloads, SlapdInterleavings, ::testing::ValuesIn(kWorkloads), rowName);

TEST(SlapdInterleavingsTwoLines, AllMixedWithTwoCountersOnOneDatabase) {
    runRow(kWorkloads.back(), {8, 60, 2}, true);
}

}  // namespace
