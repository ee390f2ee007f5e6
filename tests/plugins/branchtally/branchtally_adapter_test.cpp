// The plug-in in a conforming host of our own: what each operation does to
// the counters (decided from the entry's states, whatever the request looked
// like), what happens when a server call fails, the log switch, and that
// nothing is left behind when the handler after an operation never runs.
#include "tests/plugins/branchtally/host/ConformingHost.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

using namespace qvhost;

namespace {

const char* kTop = "ou=top,o=t";
const char* kMid = "ou=mid,ou=top,o=t";  // not a counter entry
const char* kLow = "ou=low,ou=mid,ou=top,o=t";
const char* kSide = "ou=side,o=t";
const char* kTarget = "cn=x,ou=low,ou=mid,ou=top,o=t";

Mod mod(int op, std::vector<std::string> values, const char* type = "objectClass") {
    Mod m;
    m.op = op;
    m.type = type;
    m.values = std::move(values);
    return m;
}

class Adapter : public ::testing::Test {
protected:
    void load(std::vector<std::string> extra = {}) {
        std::vector<std::string> args = {"counterAttribute=entryCount", "counterObjectClass=branch",
                                         "requiredObjectClass=person"};
        args.insert(args.end(), extra.begin(), extra.end());
        ASSERT_EQ(0, host.load(BRANCHTALLY_PATH, args));
        host.put(makeEntry("o=t", {{"objectclass", "organization"}}));
        host.put(makeEntry(kTop, {{"objectclass", "organizationalUnit"}, {"objectclass", "branch"}}));
        host.put(makeEntry(kMid, {{"objectclass", "organizationalUnit"}}));
        host.put(makeEntry(kLow, {{"objectclass", "organizationalUnit"}, {"objectclass", "Branch"}}));
        host.put(makeEntry(kSide, {{"objectclass", "organizationalUnit"}, {"objectclass", "branch"}}));
        host.clearLog();
    }
    void SetUp() override { load(); }
    void TearDown() override {
        EXPECT_EQ(0, host.liveSearchBlocks());
        EXPECT_EQ(0, host.badReleases());
    }
    std::string counters() { return host.first(kTop, "entryCount") + "/" + host.first(kLow, "entryCount"); }
    Host host;
};

// Each row: the target's classes before, one modify request, the counters
// after (top/low); the counter moves with the entry's membership.
struct ModifyRow {
    const char* name;
    std::vector<std::string> before;
    std::vector<Mod> mods;
    const char* counters;
};

void PrintTo(const ModifyRow& r, std::ostream* os) { *os << r.name; }

class ModifyRules : public Adapter, public ::testing::WithParamInterface<ModifyRow> {};

TEST_P(ModifyRules, CountTheChangeOfMembership) {
    const ModifyRow& row = GetParam();
    std::vector<std::pair<std::string, std::string>> values = {{"cn", "x"}};
    for (auto& c : row.before)
        values.push_back({"objectclass", c});
    Entry e = makeEntry(kTarget, values);
    ASSERT_EQ(0, host.add(e).resultCode);
    std::string start = counters();
    OpOutcome out = host.modify(kTarget, row.mods);
    EXPECT_EQ(0, out.handlerReturn);
    EXPECT_EQ(0, out.clientResults);
    EXPECT_EQ(row.counters, counters()) << row.name << " (from " << start << ")";
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ModifyRules,
    ::testing::Values(
        ModifyRow{"add class", {"top"}, {mod(LDAP_MOD_ADD, {"person"})}, "1/1"},
        ModifyRow{"delete class", {"top", "person"}, {mod(LDAP_MOD_DELETE, {"PERSON"})}, "0/0"},
        ModifyRow{"replace keeping the class", {"top", "person"}, {mod(LDAP_MOD_REPLACE, {"top", "person"})}, "1/1"},
        ModifyRow{"replace dropping the class", {"top", "person"}, {mod(LDAP_MOD_REPLACE, {"top"})}, "0/0"},
        ModifyRow{"replace adding the class", {"top"}, {mod(LDAP_MOD_REPLACE, {"top", "person"})}, "1/1"},
        ModifyRow{"second objectClass modification adds it",
                  {"top"},
                  {mod(LDAP_MOD_ADD, {"extensibleObject"}), mod(LDAP_MOD_ADD, {"person"})},
                  "1/1"},
        ModifyRow{"delete and add back in one request",
                  {"top", "person"},
                  {mod(LDAP_MOD_DELETE, {"person"}), mod(LDAP_MOD_ADD, {"person"})},
                  "1/1"},
        ModifyRow{"add then delete in one request",
                  {"top"},
                  {mod(LDAP_MOD_ADD, {"person"}), mod(LDAP_MOD_DELETE, {"person"})},
                  "/"},
        ModifyRow{"refused modify (value exists)", {"top", "person"}, {mod(LDAP_MOD_ADD, {"person"})}, "1/1"},
        ModifyRow{"no objectClass touched", {"top", "person"}, {mod(LDAP_MOD_REPLACE, {"x"}, "description")}, "1/1"}),
    [](const ::testing::TestParamInfo<ModifyRow>& i) {
        std::string n = i.param.name;
        for (char& ch : n)
            if (!isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return n;
    });

TEST_F(Adapter, AddsDeletesAndMovesCountOnEveryCounterAbove) {
    EXPECT_EQ(0, host.add(makeEntry(kTarget, {{"objectclass", "PERSON"}})).handlerReturn);
    EXPECT_EQ("1/1", counters());
    EXPECT_EQ("", host.first(kMid, "entryCount"));
    host.add(makeEntry(std::string("cn=y,") + kLow, {{"objectclass", "top"}}));
    EXPECT_EQ("1/1", counters());
    // A failed or a replicated operation counts nothing.
    OpOptions failed;
    failed.forceResult = LDAP_NO_SUCH_OBJECT;
    host.remove(kTarget, failed);
    OpOptions replicated;
    replicated.replicated = true;
    host.add(makeEntry("cn=r,o=t", {{"objectclass", "person"}}), replicated);
    EXPECT_EQ("1/1", counters());
    // ou=low moves below ou=side with its counted entry; its own count stays.
    ASSERT_EQ(0, host.rename(kLow, "ou=low", kSide).resultCode);
    EXPECT_EQ("0/", counters().substr(0, 2));
    EXPECT_EQ("1", host.first(kSide, "entryCount"));
    EXPECT_EQ("1", host.first(std::string("ou=low,") + kSide, "entryCount"));
    EXPECT_EQ(0, host.remove(std::string("cn=x,ou=low,") + kSide).handlerReturn);
    EXPECT_EQ("0", host.first(kSide, "entryCount"));
}

TEST_F(Adapter, CounterValuesAreIncrementedSeededOrReplaced) {
    // Absent: seeded with the delta. A number: incremented. Not a number:
    // counts as 0 and is replaced. Below 0 is kept: the counter had drifted.
    host.add(makeEntry(kTarget, {{"objectclass", "person"}}));
    EXPECT_EQ("1/1", counters());
    Entry low;
    ASSERT_TRUE(host.get(kLow, &low));
    for (auto& a : low.attrs)
        if (a.type == "entryCount")
            a.values[0].bytes = "many";
    host.put(low);
    host.add(makeEntry(std::string("cn=z,") + kLow, {{"objectclass", "person"}}));
    EXPECT_EQ("2/1", counters());
    host.remove(kTarget);
    host.remove(std::string("cn=z,") + kLow);
    host.remove(std::string("cn=z,") + kLow);
    EXPECT_EQ("0/-1", counters());
}

TEST_F(Adapter, NoRoutineLinesByDefault) {
    host.add(makeEntry(kTarget, {{"objectclass", "person"}}));
    EXPECT_EQ(0u, host.count("POSTOP ADD begin\n"));
    EXPECT_FALSE(host.logged(std::string("adjusted entryCount in ") + kLow + " by 1\n", "utils"));
}

TEST(AdapterLog, VerboseWritesTheRoutineLines) {
    Host host;
    ASSERT_EQ(0, host.load(BRANCHTALLY_PATH, {"counterAttribute=entryCount", "counterObjectClass=branch",
                                              "requiredObjectClass=person", "verbose=on"}));
    host.put(makeEntry("o=t", {{"objectclass", "organization"}, {"objectclass", "branch"}}));
    host.add(makeEntry("cn=p,o=t", {{"objectclass", "person"}}));
    EXPECT_EQ(1u, host.count("POSTOP ADD begin\n"));
    EXPECT_TRUE(host.logged("adjusted entryCount in o=t by 1\n", "utils"));
}

TEST_F(Adapter, FailedReadBeforeRefusesTheOperation) {
    host.add(makeEntry(kTarget, {{"objectclass", "person"}}));
    host.addFault({Fault::SearchResult, -1, "(objectclass=*)", LDAP_OTHER, 0, 1});
    OpOutcome out = host.remove(kTarget);
    EXPECT_TRUE(host.logged("pre-operation handler refused"));
    EXPECT_EQ(LDAP_OPERATIONS_ERROR, out.sentCode);
    EXPECT_EQ("Unable to update counter for specified entries", out.sentText);
    EXPECT_TRUE(host.logged("Internal error: 22\n", "utils"));
}

// A counter that cannot be written: the others are, the failure is logged,
// and the client hears of it only when the server has not answered it yet.
TEST_F(Adapter, FailedCounterWrite) {
    for (bool answered : {false, true}) {
        host.setAnswerFirst(answered);
        host.clearFaults();
        host.addFault({Fault::ModifyResult, -1, "", LDAP_OBJECT_CLASS_VIOLATION, 0, 1});
        std::string dn = std::string(answered ? "cn=a," : "cn=b,") + kLow;
        OpOutcome out = host.add(makeEntry(dn, {{"objectclass", "person"}}));
        EXPECT_EQ(-1, out.handlerReturn);
        EXPECT_EQ(answered ? 0 : 1, out.clientResults);
        EXPECT_TRUE(host.logged("Internal error: 34\n", "utils"));
    }
    EXPECT_EQ("2/", counters().substr(0, 2));  // ou=low's writes failed, ou=top's did not
}

// The server skips the handler after the operation (another plug-in refused
// it, it was abandoned): the operation's end releases what was taken, so the
// next write to the same entry does not wait.
TEST_F(Adapter, SkippedHandlerAfterLeavesNothingBehind) {
    host.add(makeEntry(kTarget, {{"objectclass", "person"}}));
    host.setPostHandlers(false);
    host.remove(kTarget, OpOptions{false, LDAP_UNWILLING_TO_PERFORM, false});
    host.setPostHandlers(true);
    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(0, host.remove(kTarget).handlerReturn);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    EXPECT_EQ("0/0", counters());
}

}  // namespace
