// Concurrent clients through the overlay in slapd: a table of interleaving
// workloads over several seeds, each ending in a comparison of every counter
// with a recount. The overlay writes counters before it answers, so once the
// last client has its answers the counters are final.
#include "tests/plugins/branchtally/TallyWorkload.h"
#include "tests/plugins/branchtally/overlay/OverlayServer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <random>
#include <set>
#include <thread>

namespace {

using tally::Client;

// Result codes a racing write may meet besides success.
const std::set<int> kRaceCodes = {LDAP_NO_SUCH_OBJECT, LDAP_ALREADY_EXISTS, LDAP_TYPE_OR_VALUE_EXISTS,
                                  LDAP_NO_SUCH_ATTRIBUTE, LDAP_NOT_ALLOWED_ON_NONLEAF};

// Both references point at locals of the client's thread, so the draws of one write carry on in
// the next. client and step together give a name that no other write of the same round uses.
struct Context {
    Client& c;
    std::mt19937& rng;
    int client;
    int step;
    // n must not be zero, so a write that picks from a search result checks for an empty one
    // first.
    size_t pick(size_t n) { return static_cast<size_t>(rng() % n); }
    // The current DN of the entry that filter matches, empty when there is none.
    std::string locate(const std::string& filter) {
        // The DN is a snapshot: another client may move the entry before the caller uses it. The
        // caller's write may then end in noSuchObject, which kRaceCodes allows.
        std::vector<std::string> found = c.find("o=tally", filter);
        return found.empty() ? std::string() : found.front();
    }
};

struct Workload {
    const char* name;
    std::string setup;                   // LDIF added through the overlay before the clients start
    std::function<int(Context&)> write;  // one write; its result code
};

// The order places the numbered entries: number i goes under home i % 3, so s0 and s3 share the
// first home, s1 and s4 the second, s2 and s5 the third.
const std::vector<std::string> kHomes = {tally::kUnit, tally::kEast, tally::kRegion};

// Each record ends with a blank line, so results can be joined into one LDIF text.
std::string people(const std::string& parent, const std::string& prefix, int n, bool tallied) {
    std::string l;
    for (int i = 0; i < n; ++i) {
        std::string cn = prefix + std::to_string(i);
        l += "dn: cn=" + cn + "," + parent + "\nobjectClass: person\n" + (tallied ? "objectClass: qvTallied\n" : "") +
             "cn: " + cn + "\nsn: " + cn + "\n\n";
    }
    return l;
}

// Odd branches are counter entries themselves, so moving one carries a counter along, while an
// even one carries persons alone. branches(6, 4) puts b0 and b3 under kUnit, b1 and b4 under
// kEast, b2 and b5 under kRegion, each with four tallied persons, 24 in all.
std::string branches(int n, int each) {
    std::string l;
    for (int b = 0; b < n; ++b) {
        std::string dn = "ou=b" + std::to_string(b) + "," + kHomes[static_cast<size_t>(b) % kHomes.size()];
        // The branch's own record comes before its persons, as a parent must exist when an entry
        // is added below it.
        l += "dn: " + dn + "\nobjectClass: organizationalUnit\n" + (b % 2 ? "objectClass: qvTallyBranch\n" : "") +
             "ou: b" + std::to_string(b) + "\n\n" + people(dn, "b" + std::to_string(b) + "-", each, true);
    }
    return l;
}

std::string shared(int i) { return "cn=s" + std::to_string(i) + "," + kHomes[static_cast<size_t>(i) % kHomes.size()]; }

// Built once, on the first call; the setup lambdas run then and leave plain strings. All client
// threads call the same row's write at once, so what changes from call to call lives in the
// Context, not in the lambda.
const std::vector<Workload>& workloads() {
    static const std::vector<Workload> w = {
        {"add, then at once delete, in branches that start empty", "",
         [](Context& x) {
             // The name is unique within a round, so the add meets no rival and the delete finds
             // its own entry. One step is two writes but reports one result: the add's when it
             // fails, else the delete's.
             std::string dn = "cn=t" + std::to_string(x.client) + "-" + std::to_string(x.step) + "," +
                              kHomes[x.pick(kHomes.size())];
             int rc = x.c.addPerson(dn, "t", true);
             return rc != LDAP_SUCCESS ? rc : x.c.remove(dn);
         }},
        {"objectClass replaced on shared entries", [] {
             std::string l;
             for (int i = 0; i < 6; ++i) {
                 std::string dn = shared(i);
                 l += "dn: " + dn + "\nobjectClass: person\ncn: s" + std::to_string(i) + "\nsn: s\n\n";
             }
             return l;
         }(),
         [](Context& x) {
             // A replace succeeds whether or not the class was there, so the count must follow
             // from the classes before and after: replacing person and qvTallied by the same two
             // must leave the counters alone.
             std::vector<std::string> classes = {"person"};
             if (x.pick(2))
                 classes.push_back("qvTallied");
             return x.c.modifyClasses(shared(static_cast<int>(x.pick(6))), LDAP_MOD_REPLACE, classes);
         }},
        {"the class value added and deleted on shared entries", [] {
             std::string l;
             for (int i = 0; i < 6; ++i)
                 l += "dn: " + shared(i) + "\nobjectClass: person\ncn: s" + std::to_string(i) + "\nsn: s\n\n";
             return l;
         }(),
         [](Context& x) {
             // Adding a value that is there gives typeOrValueExists, deleting an absent one
             // noSuchAttribute. Both are race codes and must count nothing.
             return x.c.modifyClasses(shared(static_cast<int>(x.pick(6))), x.pick(2) ? LDAP_MOD_ADD : LDAP_MOD_DELETE,
                                      {"qvTallied"});
         }},
        {"delete the entry, drop its class, add it back", "",
         [](Context& x) {
             // There is no setup, so an entry first appears through the default case; until then
             // the other three get noSuchObject.
             std::string dn = shared(static_cast<int>(x.pick(6)));
             switch (x.pick(4)) {
             case 0:
                 return x.c.remove(dn);
             case 1:
                 return x.c.modifyClasses(dn, LDAP_MOD_DELETE, {"qvTallied"});
             case 2:
                 return x.c.modifyClasses(dn, LDAP_MOD_ADD, {"qvTallied"});
             default:
                 // The cn is the text between "cn=" and the first comma: in "cn=s4,..." the comma
                 // is at 5, so 5 - 3 = 2 characters from position 3 give "s4".
                 return x.c.addPerson(dn, dn.substr(3, dn.find(',') - 3), x.pick(2) != 0);
             }
         }},
        {"shared branches moved between counters by several movers", branches(6, 4),
         [](Context& x) {
             // Earlier moves change the branch's parent, so its DN is looked up by ou each time
             // and not built from the number.
             std::string dn = x.locate("(ou=b" + std::to_string(x.pick(6)) + ")");
             if (dn.empty())
                 return LDAP_NO_SUCH_OBJECT;
             // The text up to the first comma keeps the RDN, so the move changes the parent alone.
             // The home picked may be the one the branch is already in.
             return x.c.rename(dn, dn.substr(0, dn.find(',')), kHomes[x.pick(kHomes.size())]);
         }},
        {"the same, with adds and deletes inside the moving branches", branches(6, 4),
         [](Context& x) {
             std::string b = "b" + std::to_string(x.pick(6));
             std::string dn = x.locate("(ou=" + b + ")");
             if (dn.empty())
                 return LDAP_NO_SUCH_OBJECT;
             switch (x.pick(3)) {
             case 0:
                 return x.c.rename(dn, "ou=" + b, kHomes[x.pick(kHomes.size())]);
             case 1:
                 // The add races with moves of its own parent. Two draws in three make the person
                 // a tallied one.
                 return x.c.addPerson("cn=n" + std::to_string(x.client) + "-" + std::to_string(x.step) + "," + dn, "n",
                                      x.pick(3) != 0);
             default: {
                 std::vector<std::string> inside = x.c.find(dn, "(objectClass=person)", LDAP_SCOPE_ONELEVEL);
                 return inside.empty() ? LDAP_NO_SUCH_OBJECT : x.c.remove(inside[x.pick(inside.size())]);
             }
             }
         }},
        {"a counter entry deleted and made again", "",
         [](Context& x) {
             std::string counter = "ou=c" + std::to_string(x.pick(3)) + "," + tally::kRegion;
             switch (x.pick(4)) {
             case 0:
                 return x.c.addUnit(counter, counter.substr(3, counter.find(',') - 3), x.pick(2) != 0, true);
             case 1:
                 // The delete is refused with notAllowedOnNonleaf while persons are below the
                 // entry, so a counter entry goes away empty and one made again has to start anew.
                 return x.c.remove(counter);
             case 2:
                 return x.c.addPerson("cn=k" + std::to_string(x.client) + "-" + std::to_string(x.step) + "," + counter,
                                      "k", true);
             default: {
                 std::vector<std::string> inside = x.c.find(counter, "(objectClass=person)", LDAP_SCOPE_ONELEVEL);
                 return inside.empty() ? LDAP_NO_SUCH_OBJECT : x.c.remove(inside[x.pick(inside.size())]);
             }
             }
         }},
    };
    return w;
}

// An empty variable counts as unset. QV_OVERLAY_SEEDS=10 runs seeds 1 to 10 in place of 1 to 3.
int envInt(const char* name, int fallback) {
    const char* v = std::getenv(name);
    return v && *v ? std::atoi(v) : fallback;
}

class OverlayInterleavings : public ::testing::TestWithParam<size_t> {};

TEST_P(OverlayInterleavings, EveryCounterEqualsItsRecountAfterEverySeed) {
    const Workload& w = workloads()[GetParam()];
    const int seeds = envInt("QV_OVERLAY_SEEDS", 3), clients = 8, ops = envInt("QV_OVERLAY_OPS", 40);
    for (int seed = 1; seed <= seeds; ++seed) {
        SCOPED_TRACE(std::string(w.name) + ", seed " + std::to_string(seed));
        // A fresh server for each seed keeps what the seed before left out of the counts.
        qvtest::SlapdServer server(tally::overlayOptions());
        std::string why;
        // The fatal checks stand before the threads start: returning from the test with threads
        // still joinable would end the process.
        ASSERT_TRUE(server.start(&why)) << why;
        std::string out;
        if (!w.setup.empty()) {
            ASSERT_EQ(server.apply(w.setup, &out), 0) << out;
        }
        // The threads report through these atomics and leave the expectations to the main thread.
        // With 8 clients and 40 steps each, the bound below is 320 / 3 = 106, so 107 successes
        // pass.
        std::atomic<int> unexpected{0}, succeeded{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < clients; ++t)
            threads.emplace_back([&, t] {
                // Seed and client give each thread its own sequence: seed 1 uses 7919 to 7926,
                // seed 2 starts at 15838. This fixes the generator, not the order in which the
                // server meets the writes, so a seed that failed may pass when run again.
                std::mt19937 rng(static_cast<unsigned>(seed * 7919 + t));
                Client c(server.url(), tally::kAdminDN, tally::kAdminPassword);
                // A client that cannot connect counts as unexpected; otherwise the round would go
                // on with less load and nobody would notice.
                if (!c.ok()) {
                    ++unexpected;
                    return;
                }
                for (int i = 0; i < ops; ++i) {
                    Context x{c, rng, t, i};
                    int rc = w.write(x);
                    if (rc == LDAP_SUCCESS)
                        ++succeeded;
                    else if (!kRaceCodes.count(rc))
                        ++unexpected;
                }
            });
        // The join makes both counts final, and the threads hold references to locals of this
        // loop, which must outlive them.
        for (auto& t : threads)
            t.join();
        EXPECT_EQ(unexpected.load(), 0);
        // the races are real only when most writes go through
        EXPECT_GT(succeeded.load(), clients * ops / 3);
        Client c(server.url(), tally::kAdminDN, tally::kAdminPassword);
        std::string report;
        EXPECT_TRUE(tally::countersMatchRecount(c, "o=tally", &report)) << report;
    }
}

// The end of the range is exclusive, so it gives 0 to 6 for the seven rows. It is not derived from
// the table: a row added there runs only when the 7 is raised too.
INSTANTIATE_TEST_SUITE_P(Workloads, OverlayInterleavings, ::testing::Range<size_t>(0, 7),
                         [](const ::testing::TestParamInfo<size_t>& i) { return "w" + std::to_string(i.param); });

// The mixed load of the plug-in's tests: adds, deletes, class changes, moves
// and writes by a reader that must be refused.
TEST(OverlayMixed, MixedWorkloadStaysExact) {
    qvtest::SlapdServer server(tally::overlayOptions());
    std::string why;
    ASSERT_TRUE(server.start(&why)) << why;
    EXPECT_EQ(tally::mixedWorkload(server.url(), tally::kAdminDN, tally::kAdminPassword, tally::kReader,
                                   tally::kReaderPassword, kHomes, 8, 60),
              0);
    Client c(server.url(), tally::kAdminDN, tally::kAdminPassword);
    std::string report;
    EXPECT_TRUE(tally::countersMatchRecount(c, "o=tally", &report)) << report;
}

}  // namespace
