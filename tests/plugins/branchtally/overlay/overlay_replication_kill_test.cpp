// Three providers replicating each other by delta-syncrepl and a read-only
// consumer, all loading the overlay, with writers on every provider: one
// provider is killed with SIGKILL under that load and started again on its
// database. Once replication has settled, every counter on every server
// equals that server's own recount. Each seed kills another provider, in a
// topology of its own.
//
// The servers need not come to hold the same entries: after a provider is
// killed under load, slapd's delta-syncrepl does not bring every write to
// every peer (slapd writes a change and its accesslog record in two
// transactions; measured here from one lost in-flight add up to hundreds of
// writes missing on some peer, with or without the counter's journal, and
// never healing). So the check waits until replication has done what it will
// do, says how far the servers differ, and requires what the counter owes:
// each server's counters equal that server's own recount.
#include "tests/plugins/branchtally/KillRounds.h"
#include "tests/plugins/branchtally/TallyWorkload.h"
#include "tests/plugins/branchtally/overlay/OverlayServer.h"
#include "tests/support/SlapdReplication.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <iostream>
#include <memory>
#include <random>
#include <set>

namespace {

qvtest::ReplicaBase base() {
    qvtest::ReplicaBase b;
    b.suffix = "o=tally";
    b.rootDN = tally::kAdminDN;
    b.rootPassword = tally::kAdminPassword;
    b.schemaFiles = {tally::testSchema()};
    b.globalLines = {std::string("moduleload ") + tally::kOverlayPath};
    b.dbLines = tally::overlayLines();
    b.dbLines.insert(b.dbLines.begin(), "dbnosync");
    return b;
}

std::unique_ptr<qvtest::SlapdServer> start(const qvtest::SlapdOptions& o) {
    auto s = std::make_unique<qvtest::SlapdServer>(o);
    std::string why;
    EXPECT_TRUE(s->start(&why)) << why;
    return s;
}

::testing::AssertionResult exactEverywhere(const std::vector<qvtest::SlapdServer*>& servers) {
    std::string wrong;
    for (qvtest::SlapdServer* s : servers) {
        tally::Client c(s->url(), tally::kAdminDN, tally::kAdminPassword);
        std::string report;
        if (!tally::countersMatchRecount(c, "o=tally", &report))
            wrong += s->url() + (qvtest::processRuns(s->pid()) ? " (running)" : " (exited)") + ":\n" + report +
                     tally::lastBytes(s->log(), 1500);
    }
    if (wrong.empty())
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << wrong;
}

// Each server's entries.
std::vector<std::set<std::string>> entriesOf(const std::vector<qvtest::SlapdServer*>& servers) {
    std::vector<std::set<std::string>> held;
    for (qvtest::SlapdServer* s : servers) {
        qvtest::LdapClient c(s->url(), tally::kAdminDN, tally::kAdminPassword);
        std::vector<std::string> dns = c.find("o=tally", "(objectClass=*)");
        held.emplace_back(dns.begin(), dns.end());
    }
    return held;
}

// Waits until no server's entries change for a while (replication has done
// what it will do); false after limitMs.
bool settled(const std::vector<qvtest::SlapdServer*>& servers, int limitMs) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    std::vector<std::set<std::string>> last;
    int stable = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        std::vector<std::set<std::string>> now = entriesOf(servers);
        stable = now == last ? stable + 1 : 0;
        if (stable >= 4)
            return true;
        last = std::move(now);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    return false;
}

// How many entries some server holds and another does not.
std::size_t differing(const std::vector<qvtest::SlapdServer*>& servers) {
    std::vector<std::set<std::string>> held = entriesOf(servers);
    std::set<std::string> out;
    for (size_t i = 0; i < held.size(); ++i)
        for (size_t j = 0; j < held.size(); ++j)
            for (const std::string& dn : held[i])
                if (i != j && !held[j].count(dn))
                    out.insert(dn);
    return out.size();
}

void killOneProvider(int round, bool below) {
    qvtest::ReplicaBase b = base();
    b.dbLinesFirst = below;
    std::vector<int> ports = qvtest::freeLoopbackPorts(4);
    ASSERT_EQ(ports.size(), 4u);
    std::vector<size_t> group = {0, 1, 2};
    std::vector<std::unique_ptr<qvtest::SlapdServer>> providers;
    providers.push_back(start(qvtest::multiProvider(b, 0, ports, group, tally::kKillTree)));
    providers.push_back(start(qvtest::multiProvider(b, 1, ports, group)));
    providers.push_back(start(qvtest::multiProvider(b, 2, ports, group)));
    auto consumer = start(qvtest::consumer(b, ports[3], ports[0], qvtest::Sync::delta));
    std::vector<qvtest::SlapdServer*> all;
    for (auto& p : providers) {
        ASSERT_TRUE(p && p->running());
        all.push_back(p.get());
    }
    ASSERT_TRUE(consumer && consumer->running());
    all.push_back(consumer.get());
    std::string why;
    ASSERT_TRUE(qvtest::waitUntilAgreed(all, b, 60000, &why)) << why;

    std::mt19937 rng(round);
    const size_t victimIndex = static_cast<size_t>(round % 3);
    qvtest::SlapdServer& victim = *providers[victimIndex];
    {
        std::vector<std::unique_ptr<tally::KillLoad>> loads;
        for (size_t p = 0; p < providers.size(); ++p)
            loads.push_back(std::make_unique<tally::KillLoad>(
                providers[p]->url(), tally::kAdminDN, tally::kAdminPassword, tally::Load::adds,
                round * 10 + static_cast<int>(p), static_cast<unsigned>(round * 100 + p), 2));
        std::this_thread::sleep_for(std::chrono::milliseconds(300 + rng() % 600));
        victim.kill();
        // the others go on writing while it is down
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    ASSERT_TRUE(victim.restart(&why)) << why;
    if (!qvtest::waitUntilAgreed(all, b, 20000, &why)) {
        ASSERT_TRUE(settled(all, 60000)) << "replication did not settle";
        std::cout << "[ note     ] after the kill the servers differ in " << differing(all)
                  << " entries (slapd's replication)\n";
    }
    EXPECT_TRUE(exactEverywhere(all));
}

// The overlay on top of syncprov and accesslog, and below them (an add's or
// modify's counters then commit in the entry's own transaction).
class OverlayReplicationKill : public ::testing::TestWithParam<bool> {};

TEST_P(OverlayReplicationKill, AProviderKilledUnderLoadAndStartedAgainLeavesEveryServerExact) {
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE("seed " + std::to_string(round));
        killOneProvider(round, GetParam());
    }
}

INSTANTIATE_TEST_SUITE_P(Placement, OverlayReplicationKill, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "BelowSyncprovAndAccesslog" : "OnTop");
                         });

}  // namespace
