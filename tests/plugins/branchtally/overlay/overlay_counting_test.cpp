// Each counting rule through the overlay in slapd, one client at a time: a
// table of write sequences from a fresh tree, each ending in the counters it
// must leave. Then the layouts with two instances.
#include "tests/plugins/branchtally/TallyWorkload.h"
#include "tests/plugins/branchtally/overlay/OverlayServer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <thread>
#include <vector>

namespace {

using tally::Client;

struct Step {
    std::string ldif;
    bool succeeds = true;
};

// ldapmodify as the administrator with ManageDsaIT, so referral objects are
// entries like any other.
int applyManaged(const qvtest::SlapdServer& s, const std::string& ldif, std::string* out) {
    return qvtest::runProgram({"ldapmodify", "-M", "-x", "-H", s.url(), "-D", s.rootDN(), "-w", s.rootPassword()},
                              out, ldif);
}

std::string person(const std::string& dn, bool tallied, const std::string& more = "") {
    std::string cn = dn.substr(3, dn.find(',') - 3);
    return "dn: " + dn + "\nchangetype: add\nobjectClass: person\n" + (tallied ? "objectClass: qvTallied\n" : "") +
           "cn: " + cn + "\nsn: " + cn + "\n" + more;
}
std::string modify(const std::string& dn, const std::string& changes) {
    return "dn: " + dn + "\nchangetype: modify\n" + changes;
}
std::string removal(const std::string& dn) { return "dn: " + dn + "\nchangetype: delete\n"; }
std::string rename(const std::string& dn, const std::string& rdn, const std::string& superior = "",
                   bool deleteOld = true) {
    return "dn: " + dn + "\nchangetype: modrdn\nnewrdn: " + rdn + "\ndeleteoldrdn: " + (deleteOld ? "1" : "0") + "\n" +
           (superior.empty() ? "" : "newsuperior: " + superior + "\n");
}

const std::string kUnit = tally::kUnit;
const std::string kRegion = tally::kRegion;
const std::string kEast = tally::kEast;
const std::string kPlain = tally::kPlain;

struct Row {
    const char* name;
    std::vector<Step> steps;
    std::map<std::string, long> counters;  // -1: no value
};

const Row kRows[] = {
    {"adds count by the class they carry",
     {{person("cn=a," + kUnit, true)}, {person("cn=b," + kUnit, false)}, {person("cn=c," + kEast, true)}},
     {{kUnit, 1}, {kRegion, 1}, {kEast, 1}, {kPlain, -1}}},
    {"a delete uncounts",
     {{person("cn=a," + kUnit, true)}, {person("cn=b," + kUnit, true)}, {removal("cn=a," + kUnit)}},
     {{kUnit, 1}, {kRegion, 1}}},
    {"the class added, then dropped, by modify",
     {{person("cn=a," + kUnit, false)},
      {modify("cn=a," + kUnit, "add: objectClass\nobjectClass: qvTallied\n")},
      {person("cn=b," + kUnit, true)},
      {modify("cn=b," + kUnit, "delete: objectClass\nobjectClass: qvTallied\n")}},
     {{kUnit, 1}, {kRegion, 1}}},
    {"the class deleted and added back in one request",
     {{person("cn=a," + kUnit, true)},
      {modify("cn=a," + kUnit, "delete: objectClass\nobjectClass: qvTallied\n-\nadd: objectClass\nobjectClass: qvTallied\n")}},
     {{kUnit, 1}, {kRegion, 1}}},
    {"the class added and deleted in one request",
     {{person("cn=a," + kUnit, false)},
      {modify("cn=a," + kUnit, "add: objectClass\nobjectClass: qvTallied\n-\ndelete: objectClass\nobjectClass: qvTallied\n")}},
     {{kUnit, -1}, {kRegion, -1}}},  // nothing to write
    {"objectClass replaced",
     {{person("cn=a," + kUnit, true)}, {person("cn=b," + kUnit, false)},
      {modify("cn=a," + kUnit, "replace: objectClass\nobjectClass: person\n")},
      {modify("cn=b," + kUnit, "replace: objectClass\nobjectClass: person\nobjectClass: qvTallied\n")}},
     {{kUnit, 1}, {kRegion, 1}}},
    {"a modify of other attributes counts nothing",
     {{person("cn=a," + kUnit, true)}, {modify("cn=a," + kUnit, "replace: description\ndescription: x\n")}},
     {{kUnit, 1}, {kRegion, 1}}},
    {"a rename in place keeps the count",
     {{person("cn=a," + kUnit, true)}, {rename("cn=a," + kUnit, "cn=z")}},
     {{kUnit, 1}, {kRegion, 1}}},
    {"a new RDN that adds the class counts, dropping it uncounts",
     {{person("cn=a," + kUnit, false)}, {rename("cn=a," + kUnit, "cn=a+objectClass=qvTallied")},
      {person("cn=b," + kUnit, false)}, {rename("cn=b," + kUnit, "cn=b+objectClass=qvTallied")},
      {rename("cn=b+objectClass=qvTallied," + kUnit, "cn=b")}},
     {{kUnit, 1}, {kRegion, 1}}},
    {"a leaf moved between counters",
     {{person("cn=a," + kUnit, true)}, {person("cn=b," + kUnit, true)}, {rename("cn=a," + kUnit, "cn=a", kEast)}},
     {{kUnit, 1}, {kRegion, 1}, {kEast, 1}}},
    {"a branch moved between counters, its own counter with it",
     {{"dn: ou=team," + kUnit + "\nchangetype: add\nobjectClass: organizationalUnit\nobjectClass: qvTallied\n"
       "objectClass: qvTallyBranch\nou: team\n"},
      {person("cn=a,ou=team," + kUnit, true)},
      {person("cn=b,ou=team," + kUnit, true)},
      {person("cn=c,ou=team," + kUnit, false)},
      {rename("ou=team," + kUnit, "ou=team", kEast)}},
     {{kUnit, 0}, {kRegion, 0}, {kEast, 3}, {"ou=team," + kEast, 2}}},
    {"an entry that becomes a counter entry starts from what is below it",
     {{person("cn=a," + kUnit, true)}, {person("cn=b," + kUnit, true)},
      {modify(kPlain, "add: objectClass\nobjectClass: qvTallyBranch\n")}},
     {{kPlain, 2}, {kUnit, 2}, {kRegion, 2}}},
    {"a counter entry deleted and made again",
     {{person("cn=a," + kEast, true)}, {removal("cn=a," + kEast)}, {removal(kEast)},
      {"dn: " + kEast + "\nchangetype: add\nobjectClass: organizationalUnit\nobjectClass: qvTallyBranch\nou: east\n"},
      {person("cn=b," + kEast, true)}},
     {{kEast, 1}}},
    {"referral objects count like any entry",
     {{"dn: cn=ref," + kUnit + "\nchangetype: add\nobjectClass: referral\nobjectClass: extensibleObject\n"
       "objectClass: qvTallied\ncn: ref\nref: ldap://127.0.0.1:9/o=elsewhere\n"},
      {"dn: cn=ref2," + kUnit + "\nchangetype: add\nobjectClass: referral\nobjectClass: extensibleObject\n"
       "objectClass: qvTallied\ncn: ref2\nref: ldap://127.0.0.1:9/o=elsewhere\n"},
      {removal("cn=ref," + kUnit)}},
     {{kUnit, 1}, {kRegion, 1}}},
    {"refused writes count nothing",
     {{person("cn=a," + kUnit, true)},
      {person("cn=a," + kUnit, true), false},                                          // exists
      {removal("cn=nobody," + kUnit), false},                                          // no such entry
      {"dn: cn=b," + kUnit + "\nchangetype: add\nobjectClass: person\nobjectClass: qvTallied\ncn: b\n", false},  // no sn
      {modify("cn=a," + kUnit, "delete: objectClass\nobjectClass: qvTallied\n-\ndelete: sn\n"), false},
      {rename("cn=a," + kUnit, "cn=a", "ou=nowhere,o=tally"), false}},
     {{kUnit, 1}, {kRegion, 1}}},
};

TEST(OverlayCounting, EveryRowLeavesTheCountersItMust) {
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.name);
        qvtest::SlapdServer server(tally::overlayOptions());
        std::string why;
        ASSERT_TRUE(server.start(&why)) << why;
        for (const Step& step : row.steps) {
            std::string out;
            int rc = applyManaged(server, step.ldif, &out);
            EXPECT_EQ(rc == 0, step.succeeds) << step.ldif << out;
        }
        Client c(server.url(), tally::kAdminDN, tally::kAdminPassword);
        for (const auto& [dn, value] : row.counters)
            EXPECT_EQ(c.counter(dn), value) << dn;
    }
}

// Two instances on one database, each with its own attribute and classes; an
// entry with both counted classes counts once in each.
TEST(OverlayCounting, TwoInstancesOnOneDatabaseCountEachWithItsOwnSettings) {
    std::vector<std::string> lines = tally::overlayLines();
    for (const std::string& l : tally::overlayLines("qvTallySecond", "qvTallySecondBranch", "qvTalliedSecond"))
        lines.push_back(l);
    qvtest::SlapdOptions o = tally::overlayOptions(lines);
    o.schema(std::string(QV_SOURCE_DIR) + "/tests/plugins/branchtally/overlay/slapd/overlay-second-counter.schema");
    qvtest::SlapdServer server(o);
    std::string why;
    ASSERT_TRUE(server.start(&why)) << why;
    std::string out;
    for (const std::string& dn : {kRegion, kUnit})
        ASSERT_EQ(applyManaged(server, modify(dn, "add: objectClass\nobjectClass: qvTallySecondBranch\n"), &out), 0)
            << out;
    std::vector<std::string> steps = {
        person("cn=a," + kUnit, true),                                        // first only
        person("cn=b," + kUnit, false, "objectClass: qvTalliedSecond\n"),     // second only
        person("cn=c," + kUnit, true, "objectClass: qvTalliedSecond\n"),      // both
        person("cn=d," + kUnit, true, "objectClass: qvTalliedSecond\n"),
        modify("cn=d," + kUnit, "delete: objectClass\nobjectClass: qvTalliedSecond\n"),
        rename("cn=c," + kUnit, "cn=c", kEast),                               // east keeps only the first
    };
    for (const std::string& s : steps)
        ASSERT_EQ(applyManaged(server, s, &out), 0) << s << out;
    Client c(server.url(), tally::kAdminDN, tally::kAdminPassword);
    EXPECT_EQ(c.counter(kUnit), 2);  // a, d
    EXPECT_EQ(c.counter(kRegion), 2);
    EXPECT_EQ(c.number(kUnit, "qvTallySecond"), 1);  // b
    EXPECT_EQ(c.number(kRegion, "qvTallySecond"), 1);
    EXPECT_EQ(c.counter(kEast), 1);
    EXPECT_EQ(c.number(kEast, "qvTallySecond"), -1);  // not a counter entry of the second
}

// One instance in each of two databases, with different settings.
TEST(OverlayCounting, InstancesInTwoDatabasesCountTheirOwnDatabase) {
    qvtest::SlapdOptions o = tally::overlayOptions();
    o.schema(std::string(QV_SOURCE_DIR) + "/tests/plugins/branchtally/overlay/slapd/overlay-second-counter.schema");
    o.database("o=other").ldif(
        "dn: o=other\nobjectClass: organization\nobjectClass: qvTallySecondBranch\no: other\n\n"
        "dn: ou=b,o=other\nobjectClass: organizationalUnit\nobjectClass: qvTallySecondBranch\nou: b\n");
    o.configLine("rootdn \"cn=admin,o=other\"");  // the counter writes run as it
    for (const std::string& l : tally::overlayLines("qvTallySecond", "qvTallySecondBranch", "person"))
        o.configLine(l);
    qvtest::SlapdServer server(o);
    std::string why;
    ASSERT_TRUE(server.start(&why)) << why;
    std::string out;
    for (const std::string& s : {person("cn=a," + kUnit, true), person("cn=b," + kUnit, false),
                                 person("cn=x,ou=b,o=other", false), person("cn=y,ou=b,o=other", true),
                                 removal("cn=a," + kUnit)})
        ASSERT_EQ(applyManaged(server, s, &out), 0) << s << out;
    Client c(server.url(), tally::kAdminDN, tally::kAdminPassword);
    EXPECT_EQ(c.counter(kUnit), 0);
    EXPECT_EQ(c.counter(kRegion), 0);
    EXPECT_EQ(c.number("ou=b,o=other", "qvTallySecond"), 2);
    EXPECT_EQ(c.number("o=other", "qvTallySecond"), 2);
}

// A client's LDAP transaction holds the database's writer until it ends: its
// writes count inside it, alone, while writers beside it go on (a write that
// waited for a round there used to hang every writer).
TEST(OverlayCounting, LdapTransactionsCountBesideOtherWriters) {
    qvtest::SlapdServer server(tally::overlayOptions());
    std::string why;
    ASSERT_TRUE(server.start(&why)) << why;
    std::atomic<bool> stop{false};
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t)
        writers.emplace_back([&, t] {
            Client c(server.url(), tally::kAdminDN, tally::kAdminPassword);
            for (int i = 0; !stop; ++i)
                c.addPerson("cn=w" + std::to_string(t) + "-" + std::to_string(i) + "," + kUnit, "w", true);
        });
    // slapd 2.5.13 runs a transaction's writes when its end request comes,
    // while the thread that queued the last write may still be leaving it
    // (fe_op_add sets the operation's database back after answering,
    // add.c:386): the commit then takes the frontend's path and crashes in
    // txn_preop, with or without this overlay. So the end request goes a
    // moment after the last write's answer: ldapmodify sends it at the end
    // of its input.
    for (int i = 0; i < 5; ++i) {
        std::string a = "cn=t" + std::to_string(i) + "a," + kUnit, b = "cn=t" + std::to_string(i) + "b," + kEast;
        std::string out;
        int rc = qvtest::runProgram({"sh", "-c", "{ cat; sleep 0.2; } | exec timeout 20 ldapmodify \"$@\"", "sh", "-E",
                                     "txn=commit", "-x", "-H", server.url(), "-D", server.rootDN(), "-w",
                                     server.rootPassword()},
                                    &out, person(a, true) + "\n" + person(b, true) + "\n");
        EXPECT_EQ(rc, 0) << out;  // 124: it hung
    }
    stop = true;
    for (auto& w : writers)
        w.join();
    Client c(server.url(), tally::kAdminDN, tally::kAdminPassword);
    EXPECT_EQ(c.recount(kEast), 5);
    std::string report;
    EXPECT_TRUE(tally::countersMatchRecount(c, "o=tally", &report)) << report;
}

}  // namespace

// back-mdb refuses an entry over maxentrysize only after it has written the
// entry's name and indexes, inside the transaction the overlay gave it: the
// overlay must end that transaction, keeping nothing and letting the
// database's writer go, so the same name can be added at once.
TEST(OverlayCounting, AWriteRefusedHalfWayKeepsNothingAndFreesTheWriter) {
    qvtest::SlapdOptions o = tally::overlayOptions();
    o.configLine("maxentrysize 2048");
    qvtest::SlapdServer server(o);
    std::string why;
    ASSERT_TRUE(server.start(&why)) << why;
    std::string out;
    const std::string dn = "cn=big," + kUnit;
    EXPECT_NE(applyManaged(server, person(dn, true, "description: " + std::string(4000, 'x') + "\n"), &out), 0)
        << out;
    ASSERT_EQ(applyManaged(server, person(dn, true), &out), 0) << out;
    ASSERT_EQ(applyManaged(server, person("cn=small," + kUnit, true), &out), 0) << out;
    Client c(server.url(), tally::kAdminDN, tally::kAdminPassword);
    EXPECT_EQ(c.counter(kUnit), 2);
    EXPECT_EQ(c.counter(kRegion), 2);
}
