// The supported replicated directory: one writable provider that loads the
// plug-in, and two read-only consumers (refreshAndPersist) that do not. The
// counters the provider writes replicate like any other value.
#include "tests/plugins/branchtally/TallyClient.h"
#include "tests/plugins/branchtally/TallyWorkload.h"
#include "tests/support/Eventually.h"
#include "tests/support/ScratchDir.h"
#include "tests/support/SlapdSandbox.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using qvtest::eventually;
using tally::Client;
using tally::kEast;
using tally::kPlain;
using tally::kReader;
using tally::kReaderPassword;
using tally::kTree;
using tally::kUnit;

// Starts a slapd provider with the counting plug-in and two syncrepl consumers without it, runs a
// mixed workload against the provider and checks that all three servers end with the same exact
// counters. baseOptions holds the settings the servers share. SetUp starts the provider first,
// because each consumer's configuration carries its URL and root password. The test waits for the
// tree to reach the consumers, writes, lets the provider agree with its own recount, and only then
// compares the consumers with that result.
const char* kAdmin = "cn=admin,o=tally";

qvtest::SlapdOptions baseOptions() {
    qvtest::SlapdOptions o;
    o.rootDN = kAdmin;
    o.sizeLimit = 100000;
    o.globalLines.push_back("moduleload syncprov");
    o.schema(std::string(QV_SOURCE_DIR) + "/tests/plugins/branchtally/slapd/branchtally-test.schema");
    return o;
}

class Replication : public ::testing::Test {
protected:
    void SetUp() override {
        logDir = scratch.path();
        ASSERT_FALSE(logDir.empty());
        qvtest::SlapdOptions p = baseOptions();
        p.globalLines.push_back("pluginlog " + logDir + "/plugin.log");
        // The access rule grants kReader read and ends there, so writes by kReader are refused,
        // while break passes everyone else on to later rules. The overlay line comes after the
        // database is opened because an overlay attaches to the database section it stands in.
        p.database("o=tally")
            .configLine(std::string("plugin postoperation ") + BRANCHTALLY_SLAPD_PATH +
                        " QVSubtreeEntryCounterPostOp_Init " + tally::kArgs)
            .configLine(std::string("access to * by dn.exact=\"") + kReader + "\" read by * break")
            .configLine("dbnosync")
            .configLine("index entryCSN,entryUUID eq")
            .configLine("overlay syncprov")
            .ldif(kTree);
        provider = std::make_unique<qvtest::SlapdServer>(p);
        std::string why;
        ASSERT_TRUE(provider->start(&why)) << why;
        for (int i = 1; i <= 2; ++i) {
            qvtest::SlapdOptions c = baseOptions();
            // Read-only: no plug-in, and every change comes from the provider.
            c.database("o=tally")
                .configLine("dbnosync")
                .configLine("index entryUUID eq")
                .configLine("syncrepl rid=00" + std::to_string(i) + " provider=" + provider->url() +
                            " bindmethod=simple binddn=\"" + kAdmin + "\" credentials=" + provider->rootPassword() +
                            " searchbase=\"o=tally\" type=refreshAndPersist retry=\"1 +\" timeout=3")
                .configLine("updateref " + provider->url());
            // Stored before it is started, so that TearDown also stops a consumer whose start
            // failed.
            consumers.push_back(std::make_unique<qvtest::SlapdServer>(c));
            ASSERT_TRUE(consumers.back()->start(&why)) << why;
        }
    }
    void TearDown() override {
        for (auto& c : consumers)
            c->stop();
        // Null when an assertion ended SetUp before the provider was made; TearDown runs even
        // then.
        if (provider)
            provider->stop();
        // Removed only after the servers have stopped, since the provider keeps its plug-in log in
        // this directory.
        scratch.remove();
    }

    qvtest::ScratchDir scratch{"branchtally-repl"};
    std::string logDir;
    std::unique_ptr<qvtest::SlapdServer> provider;
    std::vector<std::unique_ptr<qvtest::SlapdServer>> consumers;
};

TEST_F(Replication, EveryServerHoldsTheRecountAfterAMixedWorkload) {
    Client p(provider->url(), kAdmin, provider->rootPassword());
    ASSERT_TRUE(p.ok());
    // The consumers have the tree before the clients start.
    for (auto& s : consumers) {
        Client c(s->url(), kAdmin, s->rootPassword());
        ASSERT_TRUE(eventually([&] { return c.find("o=tally", "(objectClass=qvTallyBranch)").size() == 3; }, 30000))
            << "consumer " << s->url() << " did not replicate the tree";
    }
    // A consumer takes no writes of its own.
    {
        Client c(consumers[0]->url(), kAdmin, consumers[0]->rootPassword());
        // This client binds as the root DN, which access rules do not limit, so the refusal has to
        // come from the database being a syncrepl consumer.
        EXPECT_NE(LDAP_SUCCESS, c.addPerson(std::string("cn=direct,") + kUnit, "direct", true));
    }

    EXPECT_EQ(0, tally::mixedWorkload(provider->url(), kAdmin, provider->rootPassword(), kReader, kReaderPassword,
                                      {kUnit, kPlain, kEast}, 16, 120));
    std::string report;
    ASSERT_TRUE(eventually([&] { return tally::countersMatchRecount(p, "o=tally", &report); })) << report;
    // Kept once the provider agrees with its own recount. A consumer that is still behind could
    // already agree with its own smaller recount, so the loop below also requires its report to
    // equal this one.
    const std::string providerReport = report;
    for (auto& s : consumers) {
        Client c(s->url(), kAdmin, s->rootPassword());
        ASSERT_TRUE(c.ok());
        std::string r;
        // Caught up: the same counters and counts as the provider, each equal to
        // the consumer's own recount.
        EXPECT_TRUE(
            eventually([&] { return tally::countersMatchRecount(c, "o=tally", &r) && r == providerReport; }, 60000))
            << "consumer " << s->url() << ":\n"
            << r << "provider:\n"
            << providerReport;
    }
}

}  // namespace
