// The built library loaded into a real directory server: the counting rules
// as its clients see them, moves, many clients at once, and one answer per
// request.
#include "tests/plugins/branchtally/TallyServer.h"
#include "tests/plugins/branchtally/TallyWorkload.h"
#include "tests/support/Eventually.h"
#include "tests/support/ScratchDir.h"
#include "tests/support/SlapdSandbox.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <thread>

namespace {

using qvtest::eventually;
using qvtest::readFile;
using tally::Client;
using tally::kEast;
using tally::kPlain;
using tally::kReader;
using tally::kReaderPassword;
using tally::kRegion;
using tally::kTree;
using tally::kUnit;

class BranchtallySlapd : public ::testing::Test {
protected:
    void SetUp() override { start(tally::kArgs, false); }
    void start(const std::string& args, bool syncs) {
        logDir = scratch.path();
        ASSERT_FALSE(logDir.empty());
        qvtest::SlapdOptions o;
        o.sizeLimit = 100000;
        // The plug-in's internal writes need the database to have a root DN.
        o.rootDN = "cn=admin,o=tally";
        o.globalLines.push_back("pluginlog " + logDir + "/plugin.log");
        // The server's operation counters, for waiting until its writes are done.
        o.globalLines.push_back("moduleload back_monitor");
        o.globalLines.push_back("database monitor");
        // The server's own record of every result it sends, in its log.
        o.debugLevel = "stats";
        o.schema(std::string(QV_SOURCE_DIR) + "/tests/plugins/branchtally/slapd/branchtally-test.schema");
        o.database("o=tally")
            .configLine(std::string("plugin postoperation ") + BRANCHTALLY_SLAPD_PATH +
                        " QVSubtreeEntryCounterPostOp_Init " + args)
            // The reader may read everything and write nothing.
            .configLine(std::string("access to * by dn.exact=\"") + kReader + "\" read by * break")
            .ldif(kTree);
        // Counting does not depend on the disk: spare most tests its syncs.
        if (!syncs)
            o.configLine("dbnosync");
        server = std::make_unique<qvtest::SlapdServer>(o);
        std::string why;
        ASSERT_TRUE(server->start(&why)) << why;
    }
    void TearDown() override {
        if (server)
            server->stop();
        if (HasFailure())
            std::fprintf(stderr, "plugin log (end):\n%s\n", tail(pluginLog(), 6000).c_str());
        if (HasFailure() && std::getenv("QV_KEEP_PLUGIN_LOG"))
            qvtest::runProgram({"cp", logDir + "/plugin.log", std::getenv("QV_KEEP_PLUGIN_LOG")});
        scratch.remove();
    }
    static std::string tail(const std::string& s, size_t n) { return s.size() > n ? s.substr(s.size() - n) : s; }
    std::string pluginLog() { return readFile(logDir + "/plugin.log"); }
    std::string statsLog() { return server->log(); }
    std::unique_ptr<Client> admin() {
        return std::make_unique<Client>(server->url(), server->rootDN(), server->rootPassword());
    }
    ::testing::AssertionResult writesSettle() {
        auto m = admin();
        return tally::writesSettle(*m);
    }
    qvtest::ScratchDir scratch{"branchtally-log"};
    std::string logDir;
    std::unique_ptr<qvtest::SlapdServer> server;
};

// With a disk sync per write, slow enough for a reader to see the counters
// on their way.
class BranchtallySlapdSynced : public BranchtallySlapd {
protected:
    void SetUp() override { start(tally::kArgs, true); }
};

TEST_F(BranchtallySlapdSynced, LoadsAndCountsAddsFromManyClientsExactly) {
    EXPECT_NE(std::string::npos,
              pluginLog().find("QVSubtreeEntryCounterPostOp_Init: plugin loaded with arguments "
                               "\"counterAttribute=qvTallyCount\" \"counterObjectClass=qvTallyBranch\" "
                               "\"requiredObjectClass=qvTallied\" \n"))
        << pluginLog();

    constexpr int kClients = 16, kPerClient = 40;
    std::atomic<int> failures{0};
    std::atomic<bool> done{false};
    std::vector<long> samples, regionSamples;
    std::thread reader([&] {
        auto c = admin();
        while (!done) {
            samples.push_back(c->counter(kUnit));
            regionSamples.push_back(c->counter(kRegion));
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    std::vector<std::thread> clients;
    for (int t = 0; t < kClients; ++t)
        clients.emplace_back([&, t] {
            auto c = admin();
            if (!c->ok()) {
                ++failures;
                return;
            }
            for (int i = 0; i < kPerClient; ++i) {
                std::string cn = "p" + std::to_string(t) + "-" + std::to_string(i);
                // Every fifth entry does not carry the class and must not count.
                if (c->addPerson("cn=" + cn + "," + kUnit, cn, i % 5 != 0) != LDAP_SUCCESS)
                    ++failures;
            }
        });
    for (auto& t : clients)
        t.join();
    done = true;
    reader.join();
    ASSERT_EQ(0, failures.load());

    auto c = admin();
    ASSERT_TRUE(c->ok());
    const long expected = kClients * kPerClient * 4 / 5;
    EXPECT_EQ(expected, c->recount(kUnit));
    EXPECT_TRUE(eventually([&] { return c->counter(kUnit) == expected && c->counter(kRegion) == expected; }));
    // Settled means settled: nothing more arrives.
    ASSERT_TRUE(writesSettle());
    EXPECT_EQ(expected, c->counter(kUnit));
    EXPECT_EQ(expected, c->counter(kRegion));
    EXPECT_EQ(-1, c->counter(kPlain));  // not a counter entry
    EXPECT_EQ(std::string::npos, pluginLog().find("POSTOP ADD result")) << "a counter update failed";
    // Both counters only ever rose while the clients were adding, and were seen
    // on their way.
    for (auto* series : {&samples, &regionSamples}) {
        long last = -1;
        bool between = false;
        for (long s : *series) {
            EXPECT_GE(s, last);
            last = s;
            between = between || (s > 0 && s < expected);
        }
        EXPECT_TRUE(between);
    }
}

// One operation at a time, each with the change it must make to both
// counters above ou=unit (and none to ou=east).
TEST_F(BranchtallySlapd, CountingRules) {
    auto c = admin();
    Client reader(server->url(), kReader, kReaderPassword);
    ASSERT_TRUE(c->ok());
    ASSERT_TRUE(reader.ok());
    const std::string dn = std::string("cn=t,") + kUnit;
    using Setup = std::function<void()>;
    auto counted = [&] { ASSERT_EQ(LDAP_SUCCESS, c->addPerson(dn, "t", true)); };
    auto plain = [&] { ASSERT_EQ(LDAP_SUCCESS, c->addPerson(dn, "t", false)); };
    auto none = [] {};
    struct Case {
        const char* name;
        Setup setup;
        std::function<int()> op;
        int result;
        int delta;
    } cases[] = {
        {"add_counted", none, [&] { return c->addPerson(dn, "t", true); }, LDAP_SUCCESS, +1},
        {"add_uncounted", none, [&] { return c->addPerson(dn, "t", false); }, LDAP_SUCCESS, 0},
        {"add_existing", counted, [&] { return c->addPerson(dn, "t", true); }, LDAP_ALREADY_EXISTS, 0},
        {"add_parent_missing", none, [&] { return c->addPerson(std::string("cn=t,ou=gone,") + kUnit, "t", true); },
         LDAP_NO_SUCH_OBJECT, 0},
        {"add_schema_violation", none, [&] { return c->addPerson(dn, "t", true, false); }, LDAP_OBJECT_CLASS_VIOLATION,
         0},
        {"add_no_write_access", none, [&] { return reader.addPerson(dn, "t", true); }, LDAP_INSUFFICIENT_ACCESS, 0},
        {"delete_counted", counted, [&] { return c->remove(dn); }, LDAP_SUCCESS, -1},
        {"delete_uncounted", plain, [&] { return c->remove(dn); }, LDAP_SUCCESS, 0},
        {"delete_missing", none, [&] { return c->remove(dn); }, LDAP_NO_SUCH_OBJECT, 0},
        {"delete_no_write_access", counted, [&] { return reader.remove(dn); }, LDAP_INSUFFICIENT_ACCESS, 0},
        {"modify_add_class", plain, [&] { return c->modifyClasses(dn, LDAP_MOD_ADD, {"qvTallied"}); }, LDAP_SUCCESS,
         +1},
        {"modify_add_class_present", counted, [&] { return c->modifyClasses(dn, LDAP_MOD_ADD, {"qvTallied"}); },
         LDAP_TYPE_OR_VALUE_EXISTS, 0},
        {"modify_add_class_no_write_access", plain,
         [&] { return reader.modifyClasses(dn, LDAP_MOD_ADD, {"qvTallied"}); }, LDAP_INSUFFICIENT_ACCESS, 0},
        {"modify_delete_class", counted, [&] { return c->modifyClasses(dn, LDAP_MOD_DELETE, {"qvTallied"}); },
         LDAP_SUCCESS, -1},
        {"replace_without_class_on_counted", counted,
         [&] { return c->modifyClasses(dn, LDAP_MOD_REPLACE, {"person"}); }, LDAP_SUCCESS, -1},
        {"replace_without_class_on_uncounted", plain,
         [&] { return c->modifyClasses(dn, LDAP_MOD_REPLACE, {"person"}); }, LDAP_SUCCESS, 0},
        {"replace_with_class_on_uncounted", plain,
         [&] {
             return c->modifyClasses(dn, LDAP_MOD_REPLACE, {"person", "qvTallied"});
         },
         LDAP_SUCCESS, +1},
        {"replace_keeping_class", counted,
         [&] {
             return c->modifyClasses(dn, LDAP_MOD_REPLACE, {"person", "qvTallied"});
         },
         LDAP_SUCCESS, 0},
        {"modify_other_attribute", counted, [&] { return c->setDescription(dn, "d"); }, LDAP_SUCCESS, 0},
        {"rename_in_place", counted, [&] { return c->rename(dn, "cn=t2", ""); }, LDAP_SUCCESS, 0},
    };
    for (auto& k : cases) {
        c->remove(dn);
        c->remove(std::string("cn=t2,") + kUnit);
        k.setup();
        // Both counters at the same start: the recount (no counter yet reads 0).
        auto value = [&](const char* dn) { return std::max(0L, c->counter(dn)); };
        long base = c->recount(kUnit);
        ASSERT_TRUE(eventually([&] { return value(kUnit) == base && value(kRegion) == base; }))
            << k.name << ": " << value(kUnit) << "/" << value(kRegion) << " before, want " << base;
        EXPECT_EQ(k.result, k.op()) << k.name;
        long want = base + k.delta;
        EXPECT_TRUE(eventually([&] { return value(kUnit) == want && value(kRegion) == want; }, 3000)) << k.name;
        // A change that must not happen could still be on its way.
        ASSERT_TRUE(writesSettle()) << k.name;
        EXPECT_EQ(want, value(kUnit)) << k.name;
        EXPECT_EQ(want, value(kRegion)) << k.name;
        EXPECT_EQ(want, c->recount(kUnit)) << k.name;
    }
    EXPECT_EQ(-1, c->counter(kEast));
    EXPECT_EQ(std::string::npos, pluginLog().find(" result 1")) << "a counter update failed";
}

TEST_F(BranchtallySlapd, MovesCarryTheirCounts) {
    auto c = admin();
    ASSERT_TRUE(c->ok());
    // A branch, itself counted, with two counted entries and one other.
    const std::string team = std::string("ou=team,") + kUnit;
    ASSERT_EQ(LDAP_SUCCESS, c->addUnit(team, "team", true, false));
    ASSERT_EQ(LDAP_SUCCESS, c->addPerson("cn=a," + team, "a", true));
    ASSERT_EQ(LDAP_SUCCESS, c->addPerson("cn=b," + team, "b", true));
    ASSERT_EQ(LDAP_SUCCESS, c->addPerson("cn=c," + team, "c", false));
    ASSERT_EQ(LDAP_SUCCESS, c->addPerson(std::string("cn=solo,") + kUnit, "solo", true));
    ASSERT_TRUE(eventually([&] { return c->counter(kUnit) == 4 && c->counter(kRegion) == 4; }));

    // Up out of ou=unit into ou=plain: only ou=unit gives up its three.
    ASSERT_EQ(LDAP_SUCCESS, c->rename(team, "ou=team", kPlain));
    EXPECT_TRUE(eventually([&] { return c->counter(kUnit) == 1 && c->counter(kRegion) == 4; }))
        << c->counter(kUnit) << "/" << c->counter(kRegion);
    // Out of ou=region into ou=east.
    ASSERT_EQ(LDAP_SUCCESS, c->rename(std::string("ou=team,") + kPlain, "ou=team", kEast));
    EXPECT_TRUE(eventually([&] { return c->counter(kRegion) == 1 && c->counter(kEast) == 3; }))
        << c->counter(kRegion) << "/" << c->counter(kEast);
    // A single entry, renamed on the way.
    ASSERT_EQ(LDAP_SUCCESS, c->rename(std::string("cn=solo,") + kUnit, "cn=single", kEast));
    EXPECT_TRUE(eventually([&] {
        return c->counter(kUnit) == 0 && c->counter(kRegion) == 0 && c->counter(kEast) == 4;
    })) << c->counter(kUnit)
        << "/" << c->counter(kRegion) << "/" << c->counter(kEast);
    // A refused move changes nothing.
    Client reader(server->url(), kReader, kReaderPassword);
    EXPECT_EQ(LDAP_INSUFFICIENT_ACCESS, reader.rename(std::string("cn=single,") + kEast, "cn=single", kUnit));
    ASSERT_TRUE(writesSettle());
    EXPECT_EQ(4, c->counter(kEast));
    EXPECT_EQ(0, c->counter(kUnit));
    std::string report;
    EXPECT_TRUE(tally::countersMatchRecount(*c, "o=tally", &report)) << report;
}

TEST_F(BranchtallySlapd, AddsThenDeletesFromSixteenClients) {
    constexpr int kClients = 16, kAdds = 200, kDeletes = 100;
    std::atomic<int> failures{0};
    auto run = [&](const std::function<int(Client&, int, int)>& op, int count) {
        std::vector<std::thread> clients;
        for (int t = 0; t < kClients; ++t)
            clients.emplace_back([&, t] {
                auto c = admin();
                for (int i = 0; i < count; ++i)
                    if (op(*c, t, i) != LDAP_SUCCESS)
                        ++failures;
            });
        for (auto& t : clients)
            t.join();
    };
    auto dnOf = [](int t, int i) { return "cn=p" + std::to_string(t) + "-" + std::to_string(i) + "," + kUnit; };
    run([&](Client& c, int t, int i) { return c.addPerson(dnOf(t, i), "p", true); }, kAdds);
    run([&](Client& c, int t, int i) { return c.remove(dnOf(t, i)); }, kDeletes);
    ASSERT_EQ(0, failures.load());
    auto c = admin();
    const long expected = kClients * (kAdds - kDeletes);
    EXPECT_TRUE(eventually([&] { return c->counter(kUnit) == expected && c->counter(kRegion) == expected; }))
        << c->counter(kUnit) << "/" << c->counter(kRegion);
    ASSERT_TRUE(writesSettle());
    EXPECT_EQ(expected, c->counter(kUnit));
    EXPECT_EQ(expected, c->recount(kUnit));
}

TEST_F(BranchtallySlapd, MixedWorkloadMatchesARecount) {
    EXPECT_EQ(0, tally::mixedWorkload(server->url(), server->rootDN(), server->rootPassword(), kReader, kReaderPassword,
                                      {kUnit, kPlain, kEast}, 16, 120));
    auto c = admin();
    std::string report;
    EXPECT_TRUE(eventually([&] { return tally::countersMatchRecount(*c, "o=tally", &report); })) << report;
    ASSERT_TRUE(writesSettle());
    EXPECT_TRUE(tally::countersMatchRecount(*c, "o=tally", &report)) << report;
}

// The server answers the client before the handler runs: a handler whose
// counter write fails must not put a second result on the wire. Every
// organizational unit is a counter entry here, and ou=plain may not hold the
// counter attribute.
class BranchtallySlapdFailingWrite : public BranchtallySlapd {
protected:
    void SetUp() override {
        start("counterAttribute=qvTallyCount counterObjectClass=organizationalUnit requiredObjectClass=qvTallied",
              false);
    }
};

TEST_F(BranchtallySlapdFailingWrite, HandlerFailureGivesOneAnswer) {
    auto c = admin();
    ASSERT_TRUE(c->ok());
    ASSERT_EQ(LDAP_SUCCESS, c->addPerson(std::string("cn=one,") + kUnit, "one", true));
    ASSERT_EQ(LDAP_SUCCESS, c->remove(std::string("cn=one,") + kUnit));
    ASSERT_TRUE(eventually([&] { return pluginLog().find("POSTOP DELETE result 1") != std::string::npos; }))
        << pluginLog();
    EXPECT_NE(std::string::npos, pluginLog().find("Internal error: 34"));
    // The two handlers run after their answers, in either order.
    EXPECT_TRUE(eventually([&] { return pluginLog().find("POSTOP ADD result 1") != std::string::npos; }))
        << pluginLog();
    // The other counters were written all the same.
    EXPECT_EQ(0, c->counter(kUnit));
    // The server's log: one result for the add (tag 105) and one for the
    // delete (tag 107), each with the operation's own result.
    ASSERT_TRUE(eventually([&] { return statsLog().find("RESULT tag=107") != std::string::npos; })) << statsLog();
    // A second answer would be sent by a handler: wait until every handler has returned.
    ASSERT_TRUE(writesSettle());
    std::string stats = statsLog();
    auto count = [&](const std::string& pattern) {
        std::regex re(pattern);
        return std::distance(std::sregex_iterator(stats.begin(), stats.end(), re), std::sregex_iterator());
    };
    EXPECT_EQ(1, count("RESULT tag=105 ")) << stats;
    EXPECT_EQ(1, count("RESULT tag=107 ")) << stats;
    EXPECT_EQ(0, count("RESULT tag=10[57] err=1 ")) << stats;
}

}  // namespace
