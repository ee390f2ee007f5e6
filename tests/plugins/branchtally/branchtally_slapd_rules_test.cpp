// One client at a time against a real slapd: the requests that used to move
// counters wrongly (a user who may write only their own entry, permissive
// modify, several objectClass changes in one request, an RDN naming the
// class, referral objects), and a second plug-in that refuses operations
// before they run, with slapd's memory measured.
#include "tests/plugins/branchtally/TallyServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>

namespace {

using tally::Client;
using tally::kEast;
using tally::kRegion;
using tally::kUnit;
using Change = Client::Change;

const std::string kSelf = std::string("cn=self,") + kUnit;
const std::string kOther = std::string("cn=other,") + kUnit;

class SlapdRules : public ::testing::Test {
protected:
    void SetUp() override {
        s.tallyDatabase({tally::pluginLine(tally::kArgs),
                         std::string("plugin preoperation ") + REFUSER_PATH + " refuser_init",
                         // Below ou=region a user may write only their own entry.
                         "access to dn.subtree=\"ou=region,o=tally\" by self write by * read"});
        std::string why;
        ASSERT_TRUE(s.start(&why)) << why;
        admin = s.admin();
        ASSERT_TRUE(admin->ok());
        for (auto [dn, tallied] : {std::pair{kSelf, true}, std::pair{kOther, false}})
            ASSERT_EQ(LDAP_SUCCESS,
                      admin->add(dn, {{"objectClass", tallied ? std::vector<std::string>{"person", "qvTallied"}
                                                              : std::vector<std::string>{"person"}},
                                      {"cn", {dn.substr(3, dn.find(',') - 3)}},
                                      {"sn", {"x"}},
                                      {"userPassword", {"pw"}}}));
    }
    void TearDown() override {
        if (HasFailure())
            std::fprintf(stderr, "plugin log:\n%s\n", s.pluginLog().c_str());
    }
    // ou=unit and ou=region after the writes, and the recount check.
    std::string counts() {
        EXPECT_TRUE(s.writesSettle());
        return std::to_string(admin->counter(kUnit)) + "/" + std::to_string(admin->counter(kRegion));
    }
    void expectExact() {
        ASSERT_TRUE(s.writesSettle());
        std::string report;
        EXPECT_TRUE(tally::matchesRecount(*admin, "o=tally", "qvTallyBranch", "qvTallyCount", "qvTallied", &report))
            << report;
    }
    tally::TallyServer s;
    std::unique_ptr<Client> admin;
};

TEST_F(SlapdRules, SelfWriteUserCountsFromTheEntrysStates) {
    ASSERT_EQ("1/1", counts());
    Client self(s.server->url(), kSelf, "pw");
    Client other(s.server->url(), kOther, "pw");
    ASSERT_TRUE(self.ok() && other.ok());
    struct Row {
        const char* name;
        Client* who;
        std::string dn;
        std::vector<Change> changes;
        bool permissive;
        const char* after;
    } rows[] = {
        {"delete and add back the class", &self, kSelf,
         {{LDAP_MOD_DELETE, "objectClass", {"qvTallied"}}, {LDAP_MOD_ADD, "objectClass", {"qvTallied"}}}, false,
         "1/1"},
        {"add then delete the class", &other, kOther,
         {{LDAP_MOD_ADD, "objectClass", {"qvTallied"}}, {LDAP_MOD_DELETE, "objectClass", {"qvTallied"}}}, false,
         "1/1"},
        {"permissive add of a class held", &self, kSelf, {{LDAP_MOD_ADD, "objectClass", {"qvTallied"}}}, true,
         "1/1"},
        {"second objectClass change adds it", &other, kOther,
         {{LDAP_MOD_ADD, "objectClass", {"extensibleObject"}}, {LDAP_MOD_ADD, "objectClass", {"qvTallied"}}}, false,
         "2/2"},
        {"replace dropping it", &self, kSelf, {{LDAP_MOD_REPLACE, "objectClass", {"person"}}}, false, "1/1"},
        {"another's entry: refused", &self, kOther, {{LDAP_MOD_DELETE, "objectClass", {"qvTallied"}}}, false,
         "1/1"},
    };
    for (auto& row : rows) {
        int rc = row.who->modifyMany(row.dn, row.changes, row.permissive);
        EXPECT_EQ(row.who == &self && row.dn == kOther ? LDAP_INSUFFICIENT_ACCESS : LDAP_SUCCESS, rc) << row.name;
        EXPECT_EQ(row.after, counts()) << row.name;
    }
    expectExact();
}

TEST_F(SlapdRules, RdnThatNamesTheClassCountsIt) {
    std::string dn = std::string("cn=r,") + kUnit;
    ASSERT_EQ(LDAP_SUCCESS, admin->addPerson(dn, "r", false));
    ASSERT_EQ(LDAP_SUCCESS, admin->renameKeeping(dn, "cn=r+objectClass=qvTallied", false));
    EXPECT_EQ("2/2", counts());
    ASSERT_EQ(LDAP_SUCCESS, admin->renameKeeping(std::string("cn=r+objectClass=qvTallied,") + kUnit, "cn=r", true));
    EXPECT_EQ("1/1", counts());
    expectExact();
}

TEST_F(SlapdRules, ReferralObjectsCountLikeAnyEntry) {
    std::string ref = std::string("ou=ref,") + kUnit;
    ASSERT_EQ(LDAP_SUCCESS, admin->addReferral(ref, "ref", true));
    EXPECT_EQ("2/2", counts());
    // A branch holding a counted referral object moves with it.
    std::string branch = std::string("ou=moving,") + kUnit;
    ASSERT_EQ(LDAP_SUCCESS, admin->addUnit(branch, "moving", false, false));
    ASSERT_EQ(LDAP_SUCCESS, admin->addReferral("ou=inner," + branch, "inner", true));
    EXPECT_EQ("3/3", counts());
    ASSERT_EQ(LDAP_SUCCESS, admin->rename(branch, "ou=moving", kEast));
    EXPECT_EQ("2/2", counts());
    EXPECT_EQ(1, admin->counter(kEast));
    EXPECT_EQ(1, admin->recountManaging(kEast));
    ASSERT_EQ(LDAP_SUCCESS, admin->removeManaging(ref));
    EXPECT_EQ("1/1", counts());
    EXPECT_EQ(1, admin->recountManaging(kUnit));
}

// A counter entry by a subclass of the counter class counts; an entry that
// carries only a subclass of the counted class does not, also when it moves.
TEST_F(SlapdRules, SubclassesOfTheClasses) {
    std::string sub = std::string("ou=sub,") + kUnit;
    ASSERT_EQ(LDAP_SUCCESS, admin->add(sub, {{"objectClass", {"organizationalUnit", "qvTallyBranchSub"}}, {"ou", {"sub"}}}));
    ASSERT_EQ(LDAP_SUCCESS, admin->addPerson("cn=a," + sub, "a", true));
    ASSERT_EQ(LDAP_SUCCESS,
              admin->add("cn=b," + sub, {{"objectClass", {"person", "qvTalliedSub"}}, {"cn", {"b"}}, {"sn", {"b"}}}));
    EXPECT_EQ("2/2", counts());
    EXPECT_EQ(1, admin->counter(sub));
    ASSERT_EQ(LDAP_SUCCESS, admin->rename(sub, "ou=sub", kEast));
    EXPECT_EQ("1/1", counts());
    EXPECT_EQ(1, admin->counter(kEast));
    EXPECT_EQ(1, admin->counter(std::string("ou=sub,") + kEast));
}

long residentKiB(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::strtol(line.c_str() + 6, nullptr, 10);
    return -1;
}

// The other plug-in refuses after branchtally took its locks: slapd skips
// the handlers after the operation, and the operation's end releases them.
TEST_F(SlapdRules, OperationsAnotherPluginRefusesLeaveNothingBehind) {
    std::string dn = std::string("cn=refuse,") + kUnit;
    auto refusedRound = [&](int n) {
        for (int i = 0; i < n; ++i) {
            auto started = std::chrono::steady_clock::now();
            ASSERT_EQ(LDAP_UNWILLING_TO_PERFORM, admin->addPerson(dn, "refuse", true));
            ASSERT_EQ(LDAP_UNWILLING_TO_PERFORM, admin->remove(dn));
            // Were the first attempt's locks left, the same DN would wait.
            ASSERT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
        }
    };
    refusedRound(500);  // warm up the server's own caches
    long before = residentKiB(s.server->pid());
    refusedRound(3000);
    long after = residentKiB(s.server->pid());
    std::fprintf(stderr, "slapd resident: %ld KiB before, %ld KiB after 6000 refused operations\n", before, after);
    EXPECT_LT(after - before, 2048) << "grew by " << after - before << " KiB";
    ASSERT_EQ(LDAP_SUCCESS, admin->addPerson(std::string("cn=after,") + kUnit, "after", true));
    EXPECT_EQ("2/2", counts());
    expectExact();
}

}  // namespace
