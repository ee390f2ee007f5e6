// Plug-in lines as administrators write them: settings slapd cannot count
// with and duplicate lines keep it from starting, with one line naming why;
// two lines on one database and lines in two databases each count on their
// own, exactly.
#include "tests/plugins/branchtally/TallyServer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <random>
#include <thread>

namespace {

using tally::Client;
using tally::kEast;
using tally::kRegion;
using tally::kUnit;
using tally::pluginLine;

// Covers how plug-in lines are configured and how slapd starts and stops with them. The refusal
// rows start a server with bad or clashing lines and read the reason from the plug-in log. The
// layout tests run one shared workload below counters for two classes, on one database or on two
// at once, and then compare each counter with a recount. The last test stops slapd while clients
// are still writing and limits how long that may take.
const std::string kGroupArgs =
    "counterAttribute=qvGroupCount counterObjectClass=qvGroupBranch requiredObjectClass=qvGrouped";

// One configuration that must be refused. A row can put lines in the global section, in the
// database, or in both, which is how the frontend and database clash is built.
struct Refused {
    const char* name;
    std::vector<std::string> globalPluginArgs;
    std::vector<std::string> databasePluginArgs;
    std::vector<const char*> named;  // the refusal names these
};

// Lets GoogleTest print the row's name when a case fails.
void PrintTo(const Refused& r, std::ostream* os) { *os << r.name; }

class RefusedLayouts : public ::testing::TestWithParam<Refused> {};

TEST_P(RefusedLayouts, SlapdDoesNotStartAndSaysWhy) {
    const Refused& r = GetParam();
    tally::TallyServer s;
    // Global lines go before the monitor's database section opens.
    for (auto& a : r.globalPluginArgs)
        s.options.globalLines.insert(s.options.globalLines.begin() + 1, pluginLine(a));
    std::vector<std::string> lines;
    for (auto& a : r.databasePluginArgs)
        lines.push_back(pluginLine(a));
    s.tallyDatabase(lines);
    std::string why;
    EXPECT_FALSE(s.start(&why)) << r.name;
    std::string log = s.pluginLog();
    // Checked with an assertion because the substring below needs a valid position.
    size_t at = log.find("refusing to start: ");
    ASSERT_NE(std::string::npos, at) << log;
    // The search resumes one character later, so it finds only a second refusal and not the same
    // one again.
    EXPECT_EQ(std::string::npos, log.find("refusing to start: ", at + 1)) << "one line: " << log;
    // Cuts out the refusal alone, up to its newline, so that a name elsewhere in the log cannot
    // satisfy the checks below.
    std::string line = log.substr(at, log.find('\n', at) - at);
    for (const char* n : r.named)
        EXPECT_NE(std::string::npos, line.find(n)) << r.name << ": " << line;
}

// The last three rows each use one counter attribute twice: with the same line, with other
// classes, and across the frontend and a database. Other classes do not make the second line
// acceptable, because both would write the same attribute.
INSTANTIATE_TEST_SUITE_P(
    Settings, RefusedLayouts,
    ::testing::Values(
        Refused{"misspelt attribute",
                {},
                {"counterAttribute=qvTallyCont counterObjectClass=qvTallyBranch requiredObjectClass=qvTallied"},
                {"counterAttribute=qvTallyCont", "no such attribute"}},
        Refused{"attribute not an integer",
                {},
                {"counterAttribute=description counterObjectClass=qvTallyBranch requiredObjectClass=qvTallied"},
                {"counterAttribute=description", "INTEGER"}},
        Refused{"empty name",
                {},
                {"counterAttribute=qvTallyCount counterObjectClass=qvTallyBranch requiredObjectClass="},
                {"requiredObjectClass=", "empty"}},
        Refused{"misspelt counter class",
                {},
                {"counterAttribute=qvTallyCount counterObjectClass=qvTallyBrnch requiredObjectClass=qvTallied"},
                {"counterObjectClass=qvTallyBrnch"}},
        Refused{"misspelt counted class",
                {},
                {"counterAttribute=qvTallyCount counterObjectClass=qvTallyBranch requiredObjectClass=qvTalied"},
                {"requiredObjectClass=qvTalied"}},
        Refused{"missing setting", {}, {"counterAttribute=qvTallyCount counterObjectClass=qvTallyBranch"}, {"missing"}},
        Refused{"same line twice", {}, {tally::kArgs, tally::kArgs}, {"qvTallyCount", "twice"}},
        Refused{"same attribute, other classes",
                {},
                {tally::kArgs, "counterAttribute=qvTallyCount counterObjectClass=qvGroupBranch requiredObjectClass=qvGrouped"},
                {"qvTallyCount"}},
        Refused{"frontend and database", {tally::kArgs}, {tally::kArgs}, {"qvTallyCount", "frontend", "database"}}),
    [](const ::testing::TestParamInfo<Refused>& i) {
        std::string n = i.param.name;
        // Spaces and commas are not allowed in GoogleTest names, so "same line twice" becomes
        // same_line_twice.
        for (char& ch : n)
            if (!isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return n;
    });

// Adds, deletes, class changes and moves from a few clients below homes that
// count both people (qvTallied) and groups (qvGrouped).
void workload(const std::string& url, const std::string& dn, const std::string& pw,
              const std::vector<std::string>& homes, unsigned seed) {
    // Each of the four clients works only on entries it added itself, so the DNs it stores stay
    // right. The clients meet at the shared counters above those entries.
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            Client c(url, dn, pw);
            // With seed 2 the four generators start from 34 to 37, so every client has its own
            // repeatable sequence.
            std::mt19937 rng(seed * 17 + static_cast<unsigned>(t));
            std::vector<std::string> mine;
            for (int i = 0; i < 60; ++i) {
                std::string cn = "w" + std::to_string(t) + "-" + std::to_string(i);
                // Values 0 and 1 add, 2 deletes, 3 replaces the classes, and 4 and 5 move. With
                // nothing to work on the client adds, so its first step is always an add.
                unsigned k = rng() % 6;
                if (mine.empty() || k < 2) {
                    std::vector<std::string> classes = {"person"};
                    // The two classes are drawn independently, so an entry may count for both
                    // counters, for one or for neither.
                    if (rng() % 2)
                        classes.push_back("qvTallied");
                    if (rng() % 2)
                        classes.push_back("qvGrouped");
                    std::string at = "cn=" + cn + "," + homes[rng() % homes.size()];
                    if (c.add(at, {{"objectClass", classes}, {"cn", {cn}}, {"sn", {cn}}}) == LDAP_SUCCESS)
                        mine.push_back(at);
                    // Needed after a failed add too: mine can still be empty then, and the modulo
                    // below would divide by zero.
                    continue;
                }
                size_t n = rng() % mine.size();
                std::string& at = mine[n];
                if (k == 2) {
                    c.remove(at);
                    // This ends the life of the reference at, which must not be used after the
                    // erase.
                    mine.erase(mine.begin() + static_cast<long>(n));
                } else if (k == 3) {
                    // Leaves exactly one of the two counted classes, so a single modify can take
                    // the entry out of one count and put it into the other.
                    c.modifyClasses(at, LDAP_MOD_REPLACE,
                                    rng() % 2 ? std::vector<std::string>{"person", "qvGrouped"}
                                              : std::vector<std::string>{"person", "qvTallied"});
                } else {
                    std::string to = homes[rng() % homes.size()];
                    std::string rdn = at.substr(0, at.find(','));
                    // The stored DN follows the entry only when the move succeeded; the target may
                    // also be the parent it already has.
                    if (c.rename(at, rdn, to) == LDAP_SUCCESS)
                        at = rdn + "," + to;
                }
            }
        });
    for (auto& t : threads)
        t.join();
}

void expectBothExact(tally::TallyServer& s, const std::string& base) {
    // The recount is a fair comparison only when no write is still being handled, so this has to
    // come first. A failed assertion here leaves this helper but not the test that called it.
    ASSERT_TRUE(s.writesSettle());
    auto c = s.admin();
    std::string report;
    EXPECT_TRUE(tally::matchesRecount(*c, base, "qvTallyBranch", "qvTallyCount", "qvTallied", &report)) << report;
    EXPECT_TRUE(tally::matchesRecount(*c, base, "qvGroupBranch", "qvGroupCount", "qvGrouped", &report)) << report;
}

TEST(Layouts, TwoLinesOnOneDatabaseCountEachTheirOwn) {
    tally::TallyServer s;
    s.tallyDatabase({pluginLine(tally::kArgs), pluginLine(kGroupArgs)});
    std::string why;
    ASSERT_TRUE(s.start(&why)) << why;
    auto c = s.admin();
    // Group counters made after the tree exists start from what lies below.
    for (const char* dn : {kRegion, kUnit, kEast})
        ASSERT_EQ(LDAP_SUCCESS, c->modifyClasses(dn, LDAP_MOD_ADD, {"qvGroupBranch"}));
    workload(s.server->url(), s.server->rootDN(), s.server->rootPassword(), {kUnit, kEast, kRegion}, 1);
    expectBothExact(s, "o=tally");
    // Without this, a run in which both plug-in lines counted nothing could pass as zero equal to
    // zero.
    EXPECT_GT(c->number(kRegion, "qvGroupCount") + c->counter(kRegion), 0);
}

TEST(Layouts, LinesInTwoDatabases) {
    tally::TallyServer s;
    s.tallyDatabase({pluginLine(tally::kArgs)});
    // The second database has its own root DN and password, so its clients bind separately. Its
    // two counter branches are nested, so moves between the homes go between a counter and one
    // directly below it.
    s.options.database("o=other")
        .ldif("dn: o=other\nobjectClass: organization\no: other\n\n"
              "dn: ou=g,o=other\nobjectClass: organizationalUnit\nobjectClass: qvGroupBranch\nou: g\n\n"
              "dn: ou=h,ou=g,o=other\nobjectClass: organizationalUnit\nobjectClass: qvGroupBranch\nou: h\n")
        .configLine(pluginLine(kGroupArgs))
        .configLine("rootdn cn=admin,o=other")
        .configLine("rootpw other-secret")
        .configLine("dbnosync");
    std::string why;
    ASSERT_TRUE(s.start(&why)) << why;
    // Both databases are written at the same time, so a plug-in line that mixed up its state with
    // the other would show in the recounts. The names of the two workloads can be alike because
    // the suffixes differ.
    std::thread other([&] {
        workload(s.server->url(), "cn=admin,o=other", "other-secret", {"ou=g,o=other", "ou=h,ou=g,o=other"}, 2);
    });
    workload(s.server->url(), s.server->rootDN(), s.server->rootPassword(), {kUnit, kEast}, 3);
    // All writers have to be finished before the writes are checked for having settled.
    other.join();
    expectBothExact(s, "o=tally");
    ASSERT_TRUE(s.writesSettle());
    Client c(s.server->url(), "cn=admin,o=other", "other-secret");
    std::string report;
    // This recount binds as the second database's own root DN, under its own suffix.
    EXPECT_TRUE(tally::matchesRecount(c, "o=other", "qvGroupBranch", "qvGroupCount", "qvGrouped", &report)) << report;
    // Makes sure that the match above is not just zero against zero.
    EXPECT_GT(c.number("ou=g,o=other", "qvGroupCount"), 0);
    EXPECT_TRUE(c.values("o=tally", "qvTallyCount").empty());
}

// slapd stops while clients write below shared counters: it ends by itself,
// whatever the plug-in's locks and counter writes were doing.
TEST(Layouts, StopUnderLoadEnds) {
    tally::TallyServer s;
    // Set above the 30 seconds allowed at the end, so a stop that needed this whole time would
    // fail the last check.
    s.options.stopSeconds = 60;
    s.tallyDatabase({pluginLine(tally::kArgs)});
    std::string why;
    ASSERT_TRUE(s.start(&why)) << why;
    std::atomic<bool> stop{false};
    std::vector<std::thread> clients;
    // Copied before the threads start, so the clients do not read from the server object while the
    // main thread is stopping it.
    std::string url = s.server->url(), dn = s.server->rootDN(), pw = s.server->rootPassword();
    for (int t = 0; t < 8; ++t)
        clients.emplace_back([&, t] {
            Client c(url, dn, pw);
            // A client ends when its add fails or when it sees the flag, whichever comes first.
            // The rename and delete results are ignored, as the server may go away between them.
            for (int i = 0; !stop; ++i) {
                std::string cn = "cn=s" + std::to_string(t) + "-" + std::to_string(i);
                if (c.addPerson(cn + "," + kUnit, "s", true) != LDAP_SUCCESS)
                    break;  // the server is gone
                c.rename(cn + "," + kUnit, cn, kEast);
                c.remove(cn + "," + kEast);
            }
        });
    // Gives the clients time to connect and build up load, so that the stop meets writes in
    // progress.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    auto started = std::chrono::steady_clock::now();
    s.server->stop();
    // Measured before the joins, so the time the clients need to notice and end is not counted.
    auto took = std::chrono::steady_clock::now() - started;
    // Set only after stop() has returned; setting it earlier would let the clients finish and take
    // away the load that the test needs.
    stop = true;
    for (auto& c : clients)
        c.join();
    EXPECT_LT(took, std::chrono::seconds(30));
}

}  // namespace
