// The counting rules: which operations move which counters, and by how much.
#include "tests/plugins/branchtally/host/ConformingHost.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>

using namespace qvhost;

namespace {

// The tests share one chain: the target sits under kLow, kLow under kMid, kMid under kTop, and
// kTop under "o=t". A walk up from the target therefore meets a counter entry, a plain one, a
// counter entry and a plain one, and the trace test depends on exactly that order.
const char* kTop = "ou=top,o=t";
const char* kMid = "ou=mid,ou=top,o=t";  // not a counter entry
const char* kLow = "ou=low,ou=mid,ou=top,o=t";
const char* kTarget = "cn=x,ou=low,ou=mid,ou=top,o=t";

// Two counter entries above the target, with a plain entry between them.
class Counting : public ::testing::Test {
protected:
    // The two counter entries start without an entryCount attribute, so the first counted add has
    // to create it. kLow stores its class as "Branch" while the setting says "branch", so every
    // test that expects kLow to count also checks that class names match regardless of case.
    void SetUp() override {
        ASSERT_EQ(0, host.load(BRANCHTALLY_PATH, {"counterAttribute=entryCount", "counterObjectClass=branch",
                                                  "requiredObjectClass=person"}));
        host.put(makeEntry("o=t", {{"objectclass", "organization"}}));
        host.put(makeEntry(kTop, {{"objectclass", "organizationalUnit"}, {"objectclass", "branch"}}));
        host.put(makeEntry(kMid, {{"objectclass", "organizationalUnit"}}));
        host.put(makeEntry(kLow, {{"objectclass", "organizationalUnit"}, {"objectclass", "Branch"}}));
        // Loading the plug-in may log lines of its own; they are dropped so that a test can
        // compare the whole log with what a single operation wrote.
        host.clearLog();
    }
    // Each entry is read back and stored again with the value added, so its classes survive and it
    // still qualifies as a counter entry.
    void setCounters(const std::string& value) {
        for (const char* dn : {kTop, kLow}) {
            Entry e;
            ASSERT_TRUE(host.get(dn, &e));
            e.attrs.push_back(slapi_attr{"entryCount", {slapi_value{value}}});
            host.put(e);
        }
    }
    // The order is kTop, then kLow. A missing attribute reads as an empty string, so "/" means
    // that neither counter was ever written, which is different from "0/0".
    std::string counters() { return host.first(kTop, "entryCount") + "/" + host.first(kLow, "entryCount"); }

    Host host;
};

// The entry's class is "PERSON" against the configured "person", so the required class has to
// match without regard to case as well.
TEST_F(Counting, AddOfCountedEntryRaisesEveryCounterAbove) {
    OpOutcome out = host.add(makeEntry(kTarget, {{"objectclass", "top"}, {"objectclass", "PERSON"}}));
    EXPECT_EQ(0, out.handlerReturn);
    EXPECT_EQ(0, out.clientResults);
    EXPECT_EQ("1/1", counters());
    // kMid lies on the path but lacks the counter class, so the walk must pass it by and go on to
    // kTop.
    EXPECT_EQ("", host.first(kMid, "entryCount"));
    // The whole log is compared in order, which also fixes the direction of the walk: kLow, the
    // nearest counter, is adjusted before kTop. A missing counter is taken as 0, hence "by 1 to
    // 1".
    std::vector<std::pair<std::string, std::string>> expected = {
        {"Subtree Entry Counter", "POSTOP ADD begin\n"},
        {"Subtree Entry Counter", std::string("POSTOP PROLOG target=") + kTarget + "\n"},
        {"Subtree Entry Counter",
         "Using counterAttribute=entryCount counterObjectClass=branch requiredObjectClass=person\n"},
        {"Subtree Entry Counter", std::string("findCountersAndUpdate startDN=") + kTarget +
                                      " counterObjectClass=branch counterAttrName=entryCount increment=1\n"},
        {"utils", std::string("adjusted entryCount in ") + kLow + " by 1 to 1\n"},
        {"utils", std::string("adjusted entryCount in ") + kTop + " by 1 to 1\n"},
    };
    auto log = host.log();
    // The sizes must agree before the loop, because it indexes the expected lines by the position
    // in the log.
    ASSERT_EQ(expected.size(), log.size());
    for (size_t i = 0; i < log.size(); ++i) {
        EXPECT_EQ(14, log[i].severity);
        EXPECT_EQ(expected[i].first, log[i].subsystem);
        EXPECT_EQ(expected[i].second, log[i].text);
    }
}

// The server calls of one counted add, in order: each ancestor's class test
// runs without a lock; each counter's search and write run under the DN lock,
// the write inside the counter lock, and every block is released.
TEST_F(Counting, CounterUpdatesTakeTheLocksInOrder) {
    host.setTracing(true);
    host.add(makeEntry(kTarget, {{"objectclass", "person"}}));
    // Mutex 0 is the first the plug-in made (counterLock), 1 the second (counterDNLock).
    std::vector<std::string> counter = {"search objectclass=branch",
                                        "lock#1",
                                        "search objectclass=*",
                                        "lock#0",
                                        "modify",
                                        "destroy",
                                        "unlock#0",
                                        "unlock#1",
                                        "free",
                                        "destroy",
                                        "free",
                                        "destroy"};
    // An ancestor without the counter class costs one search and its release, with no lock taken.
    std::vector<std::string> plain = {"search objectclass=branch", "free", "destroy"};
    std::vector<std::string> expected;
    // The four parts stand for kLow, kMid, kTop and "o=t", in the order of the walk. The target
    // itself adds no call, because the walk begins at its parent.
    for (auto* part : {&counter, &plain, &counter, &plain})
        expected.insert(expected.end(), part->begin(), part->end());
    EXPECT_EQ(expected, host.trace());
    EXPECT_EQ(0, host.lockOrderViolations());
    EXPECT_EQ("1/1", counters());
}

TEST_F(Counting, AddOfOtherEntryChangesNothing) {
    OpOutcome out = host.add(makeEntry(kTarget, {{"objectclass", "device"}}));
    EXPECT_EQ(0, out.handlerReturn);
    // Even a zero must not be written: the counters stay absent when the added entry lacks the
    // required class.
    EXPECT_EQ("/", counters());
    EXPECT_TRUE(host.logged(std::string("postop_common: ") + kTarget + " does not have object class person\n"));
}

// The target has both the required class and the counter class. It counts in the two entries above
// it, but must not be given a counter for itself.
TEST_F(Counting, TargetIsNeverItsOwnCounter) {
    host.add(makeEntry(kTarget, {{"objectclass", "person"}, {"objectclass", "branch"}}));
    EXPECT_EQ("1/1", counters());
    EXPECT_EQ("", host.first(kTarget, "entryCount"));
}

TEST_F(Counting, DeleteOfCountedEntryLowersCounters) {
    setCounters("5");
    // Entries stored with put do not run the plug-in's handlers, so the counters still hold 5 when
    // the delete starts, and the delete alone brings them to 4.
    host.put(makeEntry(kTarget, {{"objectclass", "person"}}));
    OpOutcome out = host.remove(kTarget);
    EXPECT_EQ(0, out.handlerReturn);
    EXPECT_EQ("4/4", counters());
    EXPECT_TRUE(host.logged("POSTOP DELETE begin\n"));
    EXPECT_TRUE(host.logged("postop_common: the deleted entry contained person\n"));
    EXPECT_TRUE(host.logged(std::string("adjusted entryCount in ") + kLow + " by -1 to 4\n", "utils"));
}

TEST_F(Counting, DeleteWithoutCountOrWithoutPreOperationEntryChangesNothing) {
    setCounters("5");
    // First half: the host does hand over the entry before the delete, and that entry shows there
    // was nothing to count.
    host.put(makeEntry(kTarget, {{"objectclass", "device"}}));
    host.remove(kTarget);
    EXPECT_TRUE(host.logged(std::string("postop_common: no change for ") + kTarget + "\n"));
    // A host that gives no entry before and calls no handler before the
    // operation: there is nothing to count down from.
    host.setPreHandlers(false);
    host.put(makeEntry(kTarget, {{"objectclass", "person"}}));
    // The three options are, in order, whether the operation is replicated, a result code to force
    // (-1 for none), and whether the host withholds the entry from before the operation.
    OpOutcome out = host.remove(kTarget, OpOptions{false, -1, true});
    EXPECT_EQ(0, out.handlerReturn);
    EXPECT_FALSE(host.exists(kTarget));
    EXPECT_EQ("5/5", counters());
}

TEST_F(Counting, FailedAndReplicatedOperationsChangeNothing) {
    setCounters("5");
    host.put(makeEntry(kTarget, {{"objectclass", "person"}}));
    Entry added = makeEntry("cn=y,ou=low,ou=mid,ou=top,o=t", {{"objectclass", "person"}});
    std::vector<Mod> dropPerson = {Mod{LDAP_MOD_DELETE, "objectclass", {"person"}}};
    // The first set of options makes the operations fail; the second lets them run but marks them
    // as replicated. Both must leave the counters alone and still return 0, so that the plug-in
    // reports no error of its own.
    for (OpOptions o : {OpOptions{false, LDAP_ALREADY_EXISTS, false}, OpOptions{true, -1, false}}) {
        host.clearLog();
        OpOutcome a = host.add(added, o);
        EXPECT_EQ(0, a.handlerReturn);
        EXPECT_EQ(0, a.clientResults);
        // Nothing is logged beyond the handler's first line.
        auto log = host.log();
        // A single line shows that the handler stops before its prologue, so neither the target
        // nor the settings are looked at for such an operation.
        ASSERT_EQ(1u, log.size());
        EXPECT_EQ("POSTOP ADD begin\n", log[0].text);
        EXPECT_EQ(0, host.remove(kTarget, o).handlerReturn);
        EXPECT_EQ(0, host.modify(kTarget, dropPerson, o).handlerReturn);
        EXPECT_FALSE(host.logged("POSTOP PROLOG target=" + std::string(kTarget) + "\n"));
        EXPECT_EQ("5/5", counters());
        // Both entries are brought back to their starting state for the next options. This has to
        // follow the counter check, because this remove is an ordinary one and would itself count
        // down if the add had stored the entry.
        host.remove(added.dn);
        host.put(makeEntry(kTarget, {{"objectclass", "person"}}));
        setCounters("5");
    }
}

// The old and the new place share only "o=t", which is no counter. Both old counters therefore
// drop from 1 to 0, and the new branch, which had no counter value yet, gets 1.
TEST_F(Counting, MoveCarriesItsCountToTheNewAncestors) {
    host.put(makeEntry("ou=other,o=t", {{"objectclass", "branch"}}));
    host.add(makeEntry(kTarget, {{"objectclass", "person"}}));
    ASSERT_EQ("1/1", counters());
    OpOutcome out = host.rename(kTarget, "cn=moved", "ou=other,o=t");
    EXPECT_EQ(0, out.resultCode);
    EXPECT_EQ(0, out.handlerReturn);
    EXPECT_TRUE(host.exists("cn=moved,ou=other,o=t"));
    EXPECT_EQ("0/0", counters());
    EXPECT_EQ("1", host.first("ou=other,o=t", "entryCount"));
    EXPECT_EQ(0, host.liveSearchBlocks());
}

TEST_F(Counting, RenameUnderTheSameParentChangesNothing) {
    host.add(makeEntry(kTarget, {{"objectclass", "person"}}));
    host.clearLog();
    host.setTracing(true);
    // Once without naming a new superior, once naming the parent it has.
    EXPECT_EQ(0, host.rename(kTarget, "cn=other").resultCode);
    // A new superior equal to the present parent must be recognised as no move at all.
    EXPECT_EQ(0, host.rename("cn=other,ou=low,ou=mid,ou=top,o=t", "cn=x", kLow).resultCode);
    EXPECT_EQ("1/1", counters());
    // The values alone would not prove this: lowering and raising each counter again would also
    // end at "1/1". The absence of any write does.
    for (auto& call : host.trace())
        EXPECT_NE("modify", call);
}

// A branch moved between counter branches: every counted entry of it moves,
// the entry itself included, and only the ancestors below the common one
// change. Counter entries inside the branch keep their values.
TEST_F(Counting, MoveOfABranchMovesAllItsCountedEntries) {
    const std::string east = "ou=east,o=t", west = "ou=west,ou=top,o=t";
    host.put(makeEntry(east, {{"objectclass", "branch"}}));
    host.put(makeEntry(west, {{"objectclass", "branch"}}));
    const std::string team = "ou=team," + west;
    // The branch head is both a counted entry and a counter. With a and b it gives west and kTop 3
    // each, while c is a device and adds nothing. Its own counter shows 2, since it does not count
    // itself.
    host.add(makeEntry(team, {{"objectclass", "person"}, {"objectclass", "branch"}}));
    host.add(makeEntry("cn=a," + team, {{"objectclass", "person"}}));
    host.add(makeEntry("cn=b," + team, {{"objectclass", "person"}}));
    host.add(makeEntry("cn=c," + team, {{"objectclass", "device"}}));
    ASSERT_EQ("3", host.first(west, "entryCount"));
    ASSERT_EQ("3", host.first(kTop, "entryCount"));
    ASSERT_EQ("2", host.first(team, "entryCount"));

    // Within ou=top: only west gives up its three; top keeps them.
    EXPECT_EQ(0, host.rename(team, "ou=team", kLow).handlerReturn);
    // kTop is above both the old and the new place, so its 3 must stay, while west falls by 3 and
    // kLow rises by 3. The counter of the moved entry travels with it and keeps its 2, because
    // what lies below it has not changed.
    const std::string moved = "ou=team," + std::string(kLow);
    EXPECT_EQ("0", host.first(west, "entryCount"));
    EXPECT_EQ("3", host.first(kLow, "entryCount"));
    EXPECT_EQ("3", host.first(kTop, "entryCount"));
    EXPECT_EQ("2", host.first(moved, "entryCount"));
    // Out of ou=top altogether.
    EXPECT_EQ(0, host.rename(moved, "ou=team", east).handlerReturn);
    // Now kTop is no longer a common ancestor, so it loses the three entries together with kLow,
    // and east gains them.
    EXPECT_EQ("0/0", counters());
    EXPECT_EQ("3", host.first(east, "entryCount"));
    EXPECT_EQ(0, host.liveSearchBlocks());
    EXPECT_EQ(0, host.badReleases());
}

TEST_F(Counting, MovesThatFailOrAreReplicatedChangeNothing) {
    host.put(makeEntry("ou=other,o=t", {{"objectclass", "branch"}, {"entryCount", "0"}}));
    // This ordinary add sets the counters to "1/1", the value that both kinds of move must leave
    // in place.
    host.add(makeEntry(kTarget, {{"objectclass", "person"}}));
    for (OpOptions o : {OpOptions{false, LDAP_INSUFFICIENT_ACCESS, false}, OpOptions{true, -1, false}}) {
        OpOutcome out = host.rename(kTarget, "cn=moved", "ou=other,o=t", o);
        EXPECT_EQ(0, out.handlerReturn);
        EXPECT_EQ(0, out.clientResults);
        // A replicated move does take place in the directory, so the entry is moved back, again as
        // replicated so that the way back does not count either. After a failed move it is still
        // where it was.
        if (o.replicated)
            host.rename("cn=moved,ou=other,o=t", "cn=x", kLow, OpOptions{true, -1, false});
    }
    EXPECT_EQ("1/1", counters());
    EXPECT_EQ("0", host.first("ou=other,o=t", "entryCount"));
    EXPECT_EQ(0, host.liveSearchBlocks());
}

// The modify rows: the entry's classes before, the request, and the change.
struct ModifyCase {
    // The name becomes part of the test's name, so it must be unique among the rows and hold only
    // letters, digits and underscores.
    const char* name;
    std::vector<std::string> classesBefore;
    std::vector<Mod> mods;
    // When true, the host hands over no entry from before the operation. The plug-in then knows
    // the old classes only if its own handler before the operation has read them.
    bool noPreOp;
    // Change expected in each of the two counters, which start at 5: with -1 both must end at 4.
    int delta;
    // With the entry read before the operation, where it differs from delta.
    int capturedDelta = kSame;
    // Marks a row whose result is the same with a captured entry. The value lies outside the real
    // changes of -1, 0 and +1; 0 would not do, as it is a valid expectation.
    static constexpr int kSame = 99;
};

// GoogleTest finds this function by the argument's type and prints the row's name in failure
// messages instead of the raw bytes of the struct.
void PrintTo(const ModifyCase& c, std::ostream* os) { *os << c.name; }

// How the host presents the entry before the operation.
enum class Before { HostOnly, HostAndCapture, CaptureOnly };

// The parameter comes in through WithParamInterface because Counting already derives from
// ::testing::Test; TestWithParam would bring in that base a second time.
class ModifyRules : public Counting, public ::testing::WithParamInterface<std::tuple<ModifyCase, Before>> {};

TEST_P(ModifyRules, MoveCountersAsTheRuleSays) {
    // A copy is taken because the mode below may change the row's options and expectation.
    ModifyCase c = std::get<0>(GetParam());
    Before mode = std::get<1>(GetParam());
    // The handlers before the operation are what let the plug-in read the entry itself, so they
    // are switched off just for the mode in which the host is the sole source.
    host.setPreHandlers(mode != Before::HostOnly);
    if (mode == Before::CaptureOnly)
        c.noPreOp = true;
    // With the handlers on, the old classes are known even in rows where the host withholds the
    // entry. Deleting "person" in such a row leaves 5 with the host alone, but gives 4 once the
    // entry has been captured.
    if (mode != Before::HostOnly && c.capturedDelta != ModifyCase::kSame)
        c.delta = c.capturedDelta;
    // Starting at 5 keeps a decrease visible; from 0 it would be hidden, since counters do not go
    // below zero.
    setCounters("5");
    Entry e;
    e.dn = kTarget;
    // The first class creates the attribute and later ones join it as further values, so the entry
    // has one class attribute. It is spelled "objectClass" while most requests say "objectclass",
    // so attribute names must match regardless of case.
    for (auto& cls : c.classesBefore)
        e.attrs.empty() ? e.attrs.push_back(slapi_attr{"objectClass", {slapi_value{cls}}})
                        : e.attrs[0].values.push_back(slapi_value{cls});
    host.put(e);
    OpOutcome out = host.modify(kTarget, c.mods, OpOptions{false, -1, c.noPreOp});
    // The modify itself must succeed first; after a failed one, unchanged counters would say
    // nothing about the rule.
    ASSERT_EQ(0, out.resultCode) << c.name;
    EXPECT_EQ(0, out.handlerReturn) << c.name;
    EXPECT_EQ(0, out.clientResults) << c.name;
    std::string want = std::to_string(5 + c.delta);
    EXPECT_EQ(want + "/" + want, counters()) << c.name;
    EXPECT_TRUE(host.logged("POSTOP MODIFY begin\n"));
    EXPECT_EQ(0, host.liveSearchBlocks()) << c.name;
}

// Values in the berval form, on a record that leaves the berval flag clear.
Mod unflaggedMod(int op, std::vector<std::string> v) {
    Mod m{op, "objectclass", std::move(v)};
    m.bvaluesFlag = false;
    return m;
}

Mod nullMod() {
    Mod m{LDAP_MOD_ADD, "objectclass", {}};
    m.nullValues = true;
    return m;
}

std::string ModifyRowName(const ::testing::TestParamInfo<std::tuple<ModifyCase, Before>>& i) {
    // Indexed by the numeric value of Before, so the order here must follow the order of the
    // enumerators, and a new mode needs a name here too.
    static const char* const modes[] = {"host", "host_and_capture", "capture"};
    return std::string(std::get<0>(i.param).name) + "_" + modes[static_cast<int>(std::get<1>(i.param))];
}

// Every row runs in all three modes. Adding or deleting the required class counts by the request
// itself, except that a delete also needs the old entry. A replace is judged against the old
// classes: "device" over "person" gives -1, and "person" over "person" gives 0. With no old entry
// known, a replace that names the class counts +1 and one that omits it counts 0. Just the first
// class modification in a request is looked at, so adding "room" and then "person" in separate
// modifications gives 0.
INSTANTIATE_TEST_SUITE_P(
    Rows, ModifyRules,
    ::testing::Combine(
        ::testing::Values(
            ModifyCase{"add_class", {"device"}, {{LDAP_MOD_ADD, "objectclass", {"person"}}}, false, +1},
            ModifyCase{
                "add_class_other_case_and_type", {"device"}, {{LDAP_MOD_ADD, "objectClass", {"PerSon"}}}, false, +1},
            ModifyCase{"add_class_without_berval_flag",
                       {"device"},
                       {unflaggedMod(LDAP_MOD_ADD, {"extra", "person"})},
                       false,
                       +1},
            ModifyCase{"delete_class_without_berval_flag",
                       {"device", "person"},
                       {unflaggedMod(LDAP_MOD_DELETE, {"PERSON"})},
                       false,
                       -1},
            ModifyCase{"delete_class", {"device", "person"}, {{LDAP_MOD_DELETE, "objectclass", {"person"}}}, false, -1},
            ModifyCase{"delete_class_without_pre_op_entry",
                       {"device", "person"},
                       {{LDAP_MOD_DELETE, "objectclass", {"person"}}},
                       true,
                       0,
                       -1},
            ModifyCase{"replace_without_class_on_counted",
                       {"person"},
                       {{LDAP_MOD_REPLACE, "objectclass", {"device"}}},
                       false,
                       -1},
            ModifyCase{"replace_without_class_on_uncounted",
                       {"device"},
                       {{LDAP_MOD_REPLACE, "objectclass", {"room"}}},
                       false,
                       0},
            ModifyCase{"replace_without_class_without_pre_op_entry",
                       {"person"},
                       {{LDAP_MOD_REPLACE, "objectclass", {"device"}}},
                       true,
                       0,
                       -1},
            ModifyCase{"replace_with_class_on_uncounted",
                       {"device"},
                       {{LDAP_MOD_REPLACE, "objectclass", {"device", "person"}}},
                       false,
                       +1},
            ModifyCase{"replace_with_class_on_counted",
                       {"person"},
                       {{LDAP_MOD_REPLACE, "objectclass", {"person", "device"}}},
                       false,
                       0},
            ModifyCase{"replace_with_class_without_pre_op_entry",
                       {"device"},
                       {{LDAP_MOD_REPLACE, "objectclass", {"person"}}},
                       true,
                       +1},
            ModifyCase{"add_other_class", {"device"}, {{LDAP_MOD_ADD, "objectclass", {"room"}}}, false, 0},
            ModifyCase{"delete_other_class",
                       {"device", "person", "room"},
                       {{LDAP_MOD_DELETE, "objectclass", {"room"}}},
                       false,
                       0},
            ModifyCase{"no_objectclass_modification", {"person"}, {{LDAP_MOD_REPLACE, "entryCount", {"7"}}}, false, 0},
            ModifyCase{"objectclass_modification_without_values", {"person"}, {nullMod()}, false, 0},
            ModifyCase{"only_the_first_objectclass_modification_counts",
                       {"device"},
                       {{LDAP_MOD_ADD, "objectclass", {"room"}}, {LDAP_MOD_ADD, "objectclass", {"person"}}},
                       false,
                       0},
            ModifyCase{"first_objectclass_modification_after_others",
                       {"device"},
                       {{LDAP_MOD_REPLACE, "description", {"d"}}, {LDAP_MOD_ADD, "objectclass", {"person"}}},
                       false,
                       +1}),
        ::testing::Values(Before::HostOnly, Before::HostAndCapture, Before::CaptureOnly)),
    ModifyRowName);

TEST_F(Counting, ModifyRunsTheProloguesTwice) {
    host.put(makeEntry(kTarget, {{"objectclass", "device"}}));
    host.modify(kTarget, {{LDAP_MOD_ADD, "objectclass", {"person"}}});
    // The prologue line appears twice for one modify, yet the counters rise by one: the second
    // pass must not count again.
    EXPECT_EQ(2u, host.count(std::string("POSTOP PROLOG target=") + kTarget + "\n"));
    EXPECT_EQ("1/1", counters());
}

// Counter values as stored, the change, and what is written.
TEST_F(Counting, CounterValuesReadClampAndSaturate) {
    // A value is read like a C integer: leading blanks and a sign are accepted and reading stops
    // at the first other character, so "  12x" gives 12 and is written as 13. Text without a
    // number counts as 0. The result is held between 0 and 2147483647: -3 + 1 is -2 and becomes 0,
    // while "99999999999" is first cut to 2147483647 and then lowered to 2147483646.
    struct Case {
        const char* stored;  // null: no counter attribute
        // Presents the stored value without its bytes; the row with "v" expects it to be taken as
        // 0 and not to be read through.
        bool noBytes;
        // The sign chooses the operation that causes the change: an add for +1, a delete for -1.
        int increment;
        const char* written;
    } cases[] = {
        {nullptr, false, +1, "1"},
        {nullptr, false, -1, "0"},
        {"abc", false, +1, "1"},
        {"  12x", false, +1, "13"},
        {"+7", false, -1, "6"},
        {"0", false, -1, "0"},
        {"-3", false, -1, "0"},
        {"-3", false, +1, "0"},
        {"", false, +1, "1"},
        {"v", true, +1, "1"},
        {"2147483646", false, +1, "2147483647"},
        {"2147483647", false, +1, "2147483647"},
        {"99999999999", false, -1, "2147483646"},
    };
    for (auto& c : cases) {
        // The entry is built anew for each case, so nothing that the previous case wrote is left
        // in it.
        Entry low = makeEntry(kLow, {{"objectclass", "branch"}});
        if (c.stored) {
            slapi_value v{c.stored};
            v.noBytes = c.noBytes;
            low.attrs.push_back(slapi_attr{"entryCount", {v}});
        }
        host.put(low);
        host.put(makeEntry(kTarget, {{"objectclass", "person"}}));
        // An add needs the target to be absent. It is removed with no entry from before available
        // to the plug-in, so that this removal does not count down and spoil the stored value.
        if (c.increment > 0) {
            host.setPreHandlers(false);
            host.remove(kTarget, OpOptions{false, -1, true});  // leaves counters as they are
            host.setPreHandlers(true);
            host.add(makeEntry(kTarget, {{"objectclass", "person"}}));
        } else {
            host.remove(kTarget);
        }
        // Only kLow is compared, because kTop is not reset and carries its value from one case to
        // the next.
        EXPECT_EQ(c.written, host.first(kLow, "entryCount")) << (c.stored ? c.stored : "(none)") << " " << c.increment;
    }
}

TEST_F(Counting, AncestorsAboveTheDirectoryCountAsNoCounter) {
    host.put(makeEntry("o=s,c=zz", {{"objectclass", "branch"}}));  // "c=zz" has no entry
    // The nearest ancestor is updated first, and then the search for "c=zz" fails. The failure is
    // logged, but the missing ancestor is treated as one without a counter, so the add is not
    // reported as failed.
    OpOutcome out = host.add(makeEntry("cn=y,o=s,c=zz", {{"objectclass", "person"}}));
    EXPECT_EQ(0, out.handlerReturn);
    EXPECT_EQ(0, out.clientResults);
    EXPECT_EQ("1", host.first("o=s,c=zz", "entryCount"));
    EXPECT_TRUE(host.logged("Internal error: 22\n", "utils"));
}

TEST_F(Counting, OwnCounterWritesReachingTheModifyHandlerCountNothing) {
    // The plug-in's own writes now come back to its modify handler, once for each of the two
    // counters. They change entryCount and no object class, so the handler must end there;
    // counting them would set off further writes.
    host.setHandlersSeeInternalModifies(true);
    host.add(makeEntry(kTarget, {{"objectclass", "person"}}));
    EXPECT_EQ("1/1", counters());
    EXPECT_EQ(2u, host.count("POSTOP MODIFY begin\n"));
}

TEST_F(Counting, MissingSettingFailsTheOperation) {
    // requiredObjectClass is left out. The arguments given here are used for the operations from
    // now on, in place of those passed to load.
    host.setOperationArguments({"counterAttribute=entryCount", "counterObjectClass=branch"});
    host.put(makeEntry(kTarget, {{"objectclass", "person"}}));
    OpOutcome d = host.remove(kTarget);
    EXPECT_EQ(-1, d.handlerReturn);
    EXPECT_EQ(1, d.clientResults);
    EXPECT_EQ(1, d.sentCode);
    EXPECT_EQ("Unable to update counter for specified entries", d.sentText);
    EXPECT_TRUE(host.logged("POSTOP DELETE result 1\n"));
    OpOutcome a = host.add(makeEntry(kTarget, {{"objectclass", "person"}}));
    EXPECT_EQ(-1, a.handlerReturn);
    EXPECT_EQ(1, a.sentCode);
    EXPECT_EQ("Unable to update counter for specified entries", a.sentText);
    EXPECT_TRUE(host.logged("POSTOP ADD result 1\n"));
    OpOutcome m = host.modify(kTarget, {{LDAP_MOD_DELETE, "objectclass", {"person"}}});
    EXPECT_EQ(-1, m.handlerReturn);
    // Unlike delete and add, a failing modify handler returns -1 without sending the client a
    // result.
    EXPECT_EQ(0, m.clientResults);
    // One for each of the three operations, so the missing setting is reported once per operation,
    // even though modify goes through its prologue twice.
    EXPECT_EQ(3u, host.count("Internal error: 13\n"));
    EXPECT_EQ("/", counters());
}

TEST_F(Counting, CounterClassTooLongForTheFilterIsRefused) {
    // The filter has to fit in 1024 bytes. "objectclass=" takes 12 and the terminator 1, which
    // leaves 1011 characters for the class name.
    std::string fits(1024 - 1 - 12, 'c');  // "objectclass=" and the terminator
    // kLow gets the long class in place of "branch", so it is the one counter entry under the new
    // settings.
    host.put(makeEntry(kLow, {{"objectclass", fits}}));
    host.setOperationArguments(
        {"counterAttribute=entryCount", "counterObjectClass=" + fits, "requiredObjectClass=person"});
    EXPECT_EQ(0, host.add(makeEntry(kTarget, {{"objectclass", "person"}})).handlerReturn);
    EXPECT_EQ("1", host.first(kLow, "entryCount"));

    // One character more needs 1025 bytes. The operation must fail with an error rather than
    // search with a shortened class name, which could match other entries.
    host.setOperationArguments(
        {"counterAttribute=entryCount", "counterObjectClass=" + fits + "c", "requiredObjectClass=person"});
    OpOutcome out = host.add(makeEntry("cn=z,ou=low,ou=mid,ou=top,o=t", {{"objectclass", "person"}}));
    EXPECT_EQ(-1, out.handlerReturn);
    EXPECT_EQ(1, out.sentCode);
    EXPECT_TRUE(host.logged("Internal error: 24\n", "utils"));
    EXPECT_EQ("1", host.first(kLow, "entryCount"));
}

TEST_F(Counting, ExportedAttributeTestAndCounterSetter) {
    // The two functions are looked up by name in the loaded plug-in, so the compiler cannot check
    // these casts: the types here must be kept equal to the plug-in's own declarations.
    auto hasAttribute = reinterpret_cast<Slapi_PBlock* (*)(const char*, const char*)>(host.symbol("dnHasAttribute"));
    auto set = reinterpret_cast<int (*)(Slapi_Entry*, const char*, int)>(host.symbol("setCounter"));
    ASSERT_NE(nullptr, hasAttribute);
    ASSERT_NE(nullptr, set);
    EXPECT_EQ(nullptr, hasAttribute(kLow, "entryCount"));
    Entry low;
    ASSERT_TRUE(host.get(kLow, &low));
    host.clearLog();
    // The setter stores the number as it is given; holding a counter at zero or above is left to
    // the code that works out the new value.
    EXPECT_EQ(0, set(&low, "entryCount", -5));  // no clamping
    EXPECT_EQ("-5", host.first(kLow, "entryCount"));
    EXPECT_TRUE(host.log().empty());
    // With the attribute present, the function returns the block of its search, and the caller
    // then owns it. The entries read from it belong to the block and must not be used after the
    // release below.
    Slapi_PBlock* block = hasAttribute(kLow, "entryCount");
    ASSERT_NE(nullptr, block);
    Slapi_Entry** entries = nullptr;
    ASSERT_EQ(0, slapi_pblock_get(block, SLAPI_PLUGIN_INTOP_SEARCH_ENTRIES, &entries));
    ASSERT_NE(nullptr, entries);
    EXPECT_EQ(qvhost::normalizeDN(kLow), qvhost::normalizeDN(slapi_entry_get_dn(entries[0])));
    // The results go first, while the block that refers to them still exists; destroying the block
    // comes second.
    slapi_free_search_results_internal(block);
    slapi_pblock_destroy(block);
    // A name too long for the filter also gives null, the same answer as for a missing attribute.
    // Only the logged error tells the two apart.
    EXPECT_EQ(nullptr, hasAttribute(kLow, std::string(1100, 'a').c_str()));
    EXPECT_TRUE(host.logged("Internal error: 24\n", "utils"));
}

}  // namespace
