// The overlay in a real slapd killed with SIGKILL under load: after every
// restart, before any other client operation, each counter equals its
// recount; a kill during the start's repair; a clean stop that leaves
// nothing to repair; an offline load noticed at the next start.
#include "tests/plugins/branchtally/KillRounds.h"
#include "tests/plugins/branchtally/overlay/OverlayServer.h"

#include <gtest/gtest.h>

namespace {

std::unique_ptr<qvtest::SlapdServer> overlayServer(bool dbnosync) {
    std::vector<std::string> lines;
    if (dbnosync)
        lines.push_back("dbnosync");
    for (const std::string& l : tally::overlayLines())
        lines.push_back(l);
    qvtest::SlapdOptions o = tally::overlayOptions(lines);
    o.sizeLimit = 100000;
    o.globalLines.push_back("moduleload back_monitor");
    o.globalLines.push_back("database monitor");
    o.debugLevel = "32768";  // only what slapd always logs: the overlay's start lines among it
    o.databases.back().ldifTexts = {tally::kKillTree};
    auto s = std::make_unique<qvtest::SlapdServer>(o);
    std::string why;
    EXPECT_TRUE(s->start(&why)) << why;
    return s;
}

std::string slapdLog(const qvtest::SlapdServer& s) { return s.log(); }

TEST(OverlayKill, EveryCounterEqualsItsRecountAfterEachKill) { tally::everyKillPoint(overlayServer, slapdLog); }

TEST(OverlayKill, AKillDuringTheStartsRepairIsRepairedByTheNextStart) {
    tally::killDuringRepair(overlayServer, slapdLog);
}

TEST(OverlayKill, ACleanStopLeavesNothingToRepair) { tally::cleanStopRepairsNothing(overlayServer, slapdLog); }

TEST(OverlayKill, AnOfflineLoadIsCountedByTheNextStart) { tally::offlineLoadCounted(overlayServer, slapdLog); }

}  // namespace
