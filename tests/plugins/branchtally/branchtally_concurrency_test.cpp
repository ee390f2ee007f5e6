// Many client operations at once: every counter must equal a recount of the
// counted entries below it when they are done.
#include "tests/plugins/branchtally/host/ConformingHost.h"

#include <gtest/gtest.h>
#include <strings.h>

#include <atomic>
#include <random>
#include <string>
#include <thread>

using namespace qvhost;

namespace {

constexpr int kThreads = 16;
constexpr int kOpsPerThread = 2000;
constexpr int kNamesPerGroup = 24;  // few names, so threads collide on entries
constexpr int kFixedPerGroup = 40;  // untouched counted entries keep counters off 0

// Counter entries on two levels (c1 and its groups; c2 above plain groups).
std::vector<std::string> groups() {
    return {"ou=g0,ou=c1,o=t", "ou=g1,ou=c1,o=t", "ou=g2,ou=c1,o=t", "ou=h0,ou=c2,o=t", "ou=h1,ou=c2,o=t"};
}
const std::vector<std::string> kCounters = {"ou=c1,o=t", "ou=c2,o=t", "ou=g0,ou=c1,o=t", "ou=g1,ou=c1,o=t",
                                            "ou=g2,ou=c1,o=t"};

bool counted(const Entry& e) {
    for (auto& v : values(e, "objectclass"))
        if (strcasecmp(v.c_str(), "person") == 0)
            return true;
    return false;
}

int recount(const Host& host, const std::string& counter) {
    std::string suffix = "," + normalizeDN(counter);
    int n = 0;
    for (auto& dn : host.allDNs()) {
        std::string d = normalizeDN(dn);
        if (d.size() <= suffix.size() || d.compare(d.size() - suffix.size(), suffix.size(), suffix) != 0)
            continue;
        Entry e;
        if (host.get(dn, &e) && counted(e))
            ++n;
    }
    return n;
}

// How the host runs: handing its own entry before each operation, with
// threads that collide on entries; or, like a server that answers first and
// hands no entry, with the plug-in reading the entries itself. An entry read
// before the operation is only exact while no other client changes that entry
// meanwhile, so there every thread keeps to entries of its own, and moves
// them between counter branches.
enum class Mode { HostEntries, ReadBefore };

class BranchtallyConcurrency : public ::testing::TestWithParam<Mode> {};

TEST_P(BranchtallyConcurrency, CountersEqualARecountAfterMixedOperations) {
    const bool readBefore = GetParam() == Mode::ReadBefore;
    Host host;
    ASSERT_EQ(0, host.load(BRANCHTALLY_PATH,
                           {"counterAttribute=entryCount", "counterObjectClass=branch", "requiredObjectClass=person"}));
    host.setLogging(false);
    host.setAnswerFirst(readBefore);
    host.put(makeEntry("o=t", {{"objectclass", "organization"}}));
    host.put(makeEntry("ou=c1,o=t", {{"objectclass", "branch"}}));
    host.put(makeEntry("ou=c2,o=t", {{"objectclass", "branch"}}));
    for (auto& g : groups())
        host.put(makeEntry(g, {{"objectclass", "organizationalUnit"}, {"objectclass", g[3] == 'g' ? "branch" : "ou"}}));
    for (auto& g : groups())
        for (int i = 0; i < kFixedPerGroup; ++i)
            host.put(makeEntry("cn=fixed" + std::to_string(i) + "," + g, {{"objectclass", "person"}}));
    for (auto& c : kCounters) {
        Entry e;
        ASSERT_TRUE(host.get(c, &e));
        e.attrs.push_back(slapi_attr{"entryCount", {slapi_value{std::to_string(recount(host, c))}}});
        host.put(e);
    }

    std::atomic<int> handlerFailures{0}, clientAnswers{0}, succeeded{0};
    auto worker = [&](unsigned seed) {
        std::mt19937 rng(seed);
        std::vector<std::string> gs = groups();
        auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
        for (int i = 0; i < kOpsPerThread; ++i) {
            const std::string& g = gs[static_cast<size_t>(pick(static_cast<int>(gs.size())))];
            // Names of this thread alone when the entries are read before.
            std::string prefix = readBefore ? "cn=e" + std::to_string(seed) + "-" : "cn=e";
            std::string dn = prefix + std::to_string(pick(kNamesPerGroup)) + "," + g;
            OpOptions o;
            o.noPreOp = readBefore;
            OpOutcome out;
            switch (pick(9)) {
            case 0:
            case 1:
                out = host.add(makeEntry(dn, {{"objectclass", pick(3) ? "person" : "device"}}), o);
                break;
            case 2:
                out = host.remove(dn, o);
                break;
            case 3:
                out = host.modify(dn, {{LDAP_MOD_ADD, "objectclass", {"person"}}}, o);
                break;
            case 4:
                out = host.modify(dn, {{LDAP_MOD_DELETE, "objectclass", {"person"}}}, o);
                break;
            case 5:
                out = host.modify(dn, {{LDAP_MOD_REPLACE, "objectclass", {"device"}}}, o);
                break;
            case 6:
                out = host.modify(dn, {{LDAP_MOD_REPLACE, "objectclass", {"device", "person"}}}, o);
                break;
            case 7:
                out = host.modify(dn, {{LDAP_MOD_REPLACE, "description", {"d" + std::to_string(i)}}}, o);
                break;
            case 8: {
                // Renamed in place, or moved to another group (another counter
                // branch): a move's count is read before it, so only own entries move.
                const std::string& to = gs[static_cast<size_t>(pick(static_cast<int>(gs.size())))];
                out =
                    host.rename(dn, prefix + std::to_string(pick(kNamesPerGroup)), readBefore && pick(2) ? to : "", o);
                break;
            }
            }
            if (out.handlerReturn != 0)
                ++handlerFailures;
            clientAnswers += out.clientResults;
            if (out.resultCode == 0)
                ++succeeded;
        }
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back(worker, 1000u + static_cast<unsigned>(t));
    for (auto& t : threads)
        t.join();

    EXPECT_EQ(0, handlerFailures.load());
    EXPECT_EQ(0, clientAnswers.load());
    EXPECT_EQ(0, host.lockOrderViolations());
    EXPECT_EQ(0, host.liveSearchBlocks());
    EXPECT_GT(succeeded.load(), kThreads * kOpsPerThread / 4);  // the mix really changed the directory
    for (auto& c : kCounters)
        EXPECT_EQ(std::to_string(recount(host, c)), host.first(c, "entryCount")) << c;
}

INSTANTIATE_TEST_SUITE_P(Modes, BranchtallyConcurrency, ::testing::Values(Mode::HostEntries, Mode::ReadBefore),
                         [](const ::testing::TestParamInfo<Mode>& i) {
                             return std::string(i.param == Mode::HostEntries ? "HostEntries" : "ReadBefore");
                         });

}  // namespace
