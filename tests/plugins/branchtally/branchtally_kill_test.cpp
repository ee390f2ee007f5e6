// The plug-in in a real slapd killed with SIGKILL under load: after every
// restart, before any other client operation, each counter equals its
// recount. Also a kill during the start's own repair, and a clean stop that
// leaves nothing to repair.
#include "tests/plugins/branchtally/KillRounds.h"
#include "tests/support/ScratchDir.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

namespace {

class BranchtallyKill : public ::testing::Test {
protected:
    tally::MakeServer make = [this](bool dbnosync) {
        qvtest::SlapdOptions o;
        o.sizeLimit = 100000;
        o.rootDN = "cn=admin,o=tally";
        o.globalLines.push_back("pluginlog " + logs_.path() + "/plugin.log");
        o.globalLines.push_back("moduleload back_monitor");
        o.globalLines.push_back("database monitor");
        o.schema(std::string(QV_SOURCE_DIR) + "/tests/plugins/branchtally/slapd/branchtally-test.schema");
        o.database("o=tally");
        if (dbnosync)
            o.configLine("dbnosync");
        o.configLine(std::string("plugin postoperation ") + BRANCHTALLY_SLAPD_PATH +
                     " QVSubtreeEntryCounterPostOp_Init " + tally::kArgs)
            .ldif(tally::kKillTree);
        auto s = std::make_unique<qvtest::SlapdServer>(o);
        std::string why;
        EXPECT_TRUE(s->start(&why)) << why;
        return s;
    };
    tally::ReadLog log = [this](const qvtest::SlapdServer&) { return qvtest::readFile(logs_.path() + "/plugin.log"); };
    qvtest::ScratchDir logs_{"bt-kill"};
};

TEST_F(BranchtallyKill, EveryCounterEqualsItsRecountAfterEachKill) { tally::everyKillPoint(make, log); }

TEST_F(BranchtallyKill, AKillDuringTheStartsRepairIsRepairedByTheNextStart) { tally::killDuringRepair(make, log); }

TEST_F(BranchtallyKill, ACleanStopLeavesNothingToRepair) { tally::cleanStopRepairsNothing(make, log); }

TEST_F(BranchtallyKill, AnOfflineLoadIsCountedByTheNextStart) { tally::offlineLoadCounted(make, log); }

}  // namespace
