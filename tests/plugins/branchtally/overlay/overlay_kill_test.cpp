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

// slapadd runs no overlay: entries it loads below a counter are counted by
// the next start, which the tool's own open of the database told.
TEST(OverlayKill, AnOfflineLoadIsCountedByTheNextStart) {
    std::unique_ptr<qvtest::SlapdServer> s = overlayServer(true);
    ASSERT_TRUE(s && s->running());
    ASSERT_TRUE(tally::countersExact(s->url(), s->rootDN(), s->rootPassword()));
    s->stop(true);
    std::string ldif;
    for (int i = 0; i < 5; ++i)
        ldif += "dn: cn=loaded" + std::to_string(i) + "," + tally::killHomes()[0] +
                "\nobjectClass: person\nobjectClass: qvTallied\ncn: loaded\nsn: loaded\n\n";
    std::string out;
    ASSERT_EQ(qvtest::runProgram({"/usr/sbin/slapadd", "-q", "-f", s->dir() + "/slapd.conf", "-b", "o=tally"}, &out,
                                 ldif),
              0)
        << out;
    const std::size_t before = s->log().size();
    std::string why;
    ASSERT_TRUE(s->restart(&why)) << why;
    ASSERT_TRUE(tally::countersExact(s->url(), s->rootDN(), s->rootPassword()));
    EXPECT_NE(s->log().substr(before).find("changed offline (slapadd)"), std::string::npos) << s->log();
}

}  // namespace
