// The overlay on every server of replicated directories: three providers
// replicating each other by delta-syncrepl with a read-only consumer, and a
// single provider with a plain-syncrepl consumer. Writers on every provider
// add, delete, move and reclassify counted entries below shared counters;
// once the servers agree, every counter on every server equals that
// server's own recount. Servers that join later refresh from scratch: they
// receive the counter entries with their stored counts and every counted
// entry as an add, and must count nothing twice.
#include "tests/plugins/branchtally/TallyWorkload.h"
#include "tests/plugins/branchtally/overlay/OverlayServer.h"
#include "tests/support/SlapdReplication.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <random>
#include <thread>

namespace {

using tally::Client;

const std::vector<std::string> kHomes = {tally::kUnit, tally::kEast, tally::kRegion};

qvtest::ReplicaBase base() {
    qvtest::ReplicaBase b;
    b.suffix = "o=tally";
    b.rootDN = tally::kAdminDN;
    b.rootPassword = tally::kAdminPassword;
    b.schemaFiles = {tally::testSchema()};
    b.globalLines = {std::string("moduleload ") + tally::kOverlayPath};
    b.dbLines = tally::overlayLines();
    return b;
}

// `threads` writers on `server`, `ops` writes each, on entries of their own
// (named after `tag`) below the shared counters. The number of writes that
// failed.
int write(const qvtest::SlapdServer& server, const std::string& tag, int threads, int ops, unsigned seed) {
    std::atomic<int> failed{0};
    std::vector<std::thread> ts;
    for (int t = 0; t < threads; ++t)
        ts.emplace_back([&, t] {
            std::mt19937 rng(seed * 31 + static_cast<unsigned>(t));
            auto pick = [&](size_t n) { return static_cast<size_t>(rng() % n); };
            Client c(server.url(), tally::kAdminDN, tally::kAdminPassword);
            if (!c.ok()) {
                ++failed;
                return;
            }
            std::vector<std::pair<std::string, size_t>> mine;  // cn, home
            for (int i = 0; i < ops; ++i) {
                std::string cn = tag + "-" + std::to_string(t) + "-" + std::to_string(i);
                size_t kind = mine.empty() ? 0 : pick(10);
                int rc = LDAP_SUCCESS;
                if (kind < 4) {
                    size_t home = pick(kHomes.size());
                    rc = c.addPerson("cn=" + cn + "," + kHomes[home], cn, pick(4) != 0);
                    if (rc == LDAP_SUCCESS)
                        mine.emplace_back(cn, home);
                } else {
                    size_t k = pick(mine.size());
                    std::string dn = "cn=" + mine[k].first + "," + kHomes[mine[k].second];
                    if (kind < 6) {
                        rc = c.remove(dn);
                        mine.erase(mine.begin() + static_cast<long>(k));
                    } else if (kind < 8) {
                        size_t to = (mine[k].second + 1 + pick(kHomes.size() - 1)) % kHomes.size();
                        rc = c.rename(dn, "cn=" + mine[k].first, kHomes[to]);
                        if (rc == LDAP_SUCCESS)
                            mine[k].second = to;
                    } else {
                        rc = c.modifyClasses(dn, kind == 8 ? LDAP_MOD_ADD : LDAP_MOD_DELETE, {"qvTallied"});
                        if (rc == LDAP_TYPE_OR_VALUE_EXISTS || rc == LDAP_NO_SUCH_ATTRIBUTE)
                            rc = LDAP_SUCCESS;
                    }
                }
                if (rc != LDAP_SUCCESS)
                    ++failed;
            }
        });
    for (auto& t : ts)
        t.join();
    return failed.load();
}

void expectExactEverywhere(const std::vector<qvtest::SlapdServer*>& servers) {
    for (qvtest::SlapdServer* s : servers) {
        SCOPED_TRACE(s->url());
        Client c(s->url(), tally::kAdminDN, tally::kAdminPassword);
        std::string report;
        EXPECT_TRUE(tally::countersMatchRecount(c, "o=tally", &report)) << report;
        EXPECT_GT(c.counter(tally::kRegion), 0) << report;
    }
}

std::unique_ptr<qvtest::SlapdServer> start(const qvtest::SlapdOptions& o) {
    auto s = std::make_unique<qvtest::SlapdServer>(o);
    std::string why;
    EXPECT_TRUE(s->start(&why)) << why;
    return s;
}

// The overlay on top of syncprov and accesslog (its counters written after
// back-mdb's commit), and below them (an add's or modify's counters in the
// entry's own transaction, committed before they see the answer).
class OverlayReplicationPlaced : public ::testing::TestWithParam<bool> {};

TEST_P(OverlayReplicationPlaced, ThreeProvidersAndAConsumerEachKeepExactCounts) {
    qvtest::ReplicaBase b = base();
    b.dbLinesFirst = GetParam();
    std::vector<int> ports = qvtest::freeLoopbackPorts(4);
    ASSERT_EQ(ports.size(), 4u);
    std::vector<size_t> group = {0, 1, 2};

    // the first provider holds the tree and counts some entries before the others join
    auto p1 = start(qvtest::multiProvider(b, 0, ports, group, tally::kTree));
    ASSERT_TRUE(p1 && p1->running());
    ASSERT_EQ(write(*p1, "early", 2, 30, 1), 0);
    // One at a time: a server that refreshes from a peer still refreshing
    // itself can take that peer's context CSN for a complete copy (seen once:
    // a provider three entries short with the others' context CSN).
    std::string why;
    auto p2 = start(qvtest::multiProvider(b, 1, ports, group));
    ASSERT_TRUE(p2->running());
    ASSERT_TRUE(qvtest::waitUntilAgreed({p1.get(), p2.get()}, b, 60000, &why)) << why;
    auto p3 = start(qvtest::multiProvider(b, 2, ports, group));
    ASSERT_TRUE(p3->running());
    ASSERT_TRUE(qvtest::waitUntilAgreed({p1.get(), p2.get(), p3.get()}, b, 60000, &why)) << why;
    auto consumer = start(qvtest::consumer(b, ports[3], ports[0], qvtest::Sync::delta));
    ASSERT_TRUE(consumer->running());
    std::vector<qvtest::SlapdServer*> all = {p1.get(), p2.get(), p3.get(), consumer.get()};
    ASSERT_TRUE(qvtest::waitUntilAgreed(all, b, 60000, &why)) << why;
    expectExactEverywhere(all);

    // writers on every provider at once
    std::atomic<int> failed{0};
    std::vector<std::thread> writers;
    unsigned seed = 2;
    for (qvtest::SlapdServer* p : {p1.get(), p2.get(), p3.get()})
        writers.emplace_back([&, p, seed] { failed += write(*p, "w" + std::to_string(seed), 2, 60, seed); }), ++seed;
    for (auto& t : writers)
        t.join();
    EXPECT_EQ(failed.load(), 0);
    ASSERT_TRUE(qvtest::waitUntilAgreed(all, b, 90000, &why)) << why;
    expectExactEverywhere(all);

    // A client's write of a count on one provider (a repair gone wrong) stays there.
    Client c1(p1->url(), tally::kAdminDN, tally::kAdminPassword);
    ASSERT_EQ(c1.modify(tally::kEast, LDAP_MOD_REPLACE, "qvTallyCount", {"999"}), LDAP_SUCCESS);
    ASSERT_TRUE(qvtest::waitUntilAgreed(all, b, 60000, &why)) << why;
    EXPECT_EQ(c1.counter(tally::kEast), 999);
    expectExactEverywhere({p2.get(), p3.get(), consumer.get()});
}

INSTANTIATE_TEST_SUITE_P(Placement, OverlayReplicationPlaced, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "BelowSyncprovAndAccesslog" : "OnTop");
                         });

TEST(OverlayReplication, APlainConsumerOfOneProviderKeepsExactCounts) {
    qvtest::ReplicaBase b = base();
    std::vector<int> ports = qvtest::freeLoopbackPorts(2);
    ASSERT_EQ(ports.size(), 2u);
    auto p = start(qvtest::provider(b, ports[0], tally::kTree));
    ASSERT_TRUE(p && p->running());
    ASSERT_EQ(write(*p, "early", 2, 30, 7), 0);
    auto consumer = start(qvtest::consumer(b, ports[1], ports[0], qvtest::Sync::plain));
    ASSERT_TRUE(consumer->running());
    std::vector<qvtest::SlapdServer*> all = {p.get(), consumer.get()};
    std::string why;
    ASSERT_TRUE(qvtest::waitUntilAgreed(all, b, 60000, &why)) << why;
    expectExactEverywhere(all);

    // Meanwhile the counter entries themselves change: the consumer receives them
    // whole, with the provider's counts of that moment.
    std::atomic<bool> writing{true};
    std::thread describer([&] {
        Client c(p->url(), tally::kAdminDN, tally::kAdminPassword);
        for (int i = 0; writing; ++i)
            for (const std::string& dn : kHomes)
                (void)c.setDescription(dn, "round " + std::to_string(i));  // only the counts are checked
    });
    EXPECT_EQ(write(*p, "late", 4, 60, 8), 0);
    writing = false;
    describer.join();
    ASSERT_TRUE(qvtest::waitUntilAgreed(all, b, 60000, &why)) << why;
    expectExactEverywhere(all);
}

}  // namespace
