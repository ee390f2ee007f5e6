// Loading: registration, description, argument echo, entry point failures and
// the reading of the three settings.
#include "tests/plugins/branchtally/host/ConformingHost.h"

#include <gtest/gtest.h>

#include <string>

using namespace qvhost;

namespace {

// Follows the plug-in from load through start to a counted add, with a new Host for each case.
// Loading registers the handlers, echoes the arguments and creates the locks, but accepts settings
// that cannot work. Those are refused only by start, so the settings tests look for their errors
// there and then check that a later add is harmless. For usable settings, the proof is the
// attribute in which the count lands.
const std::vector<std::string> kArgs = {"counterAttribute=entryCount", "counterObjectClass=branch",
                                        "requiredObjectClass=person"};

TEST(BranchtallyLoad, RegistersHandlersVersionAndDescription) {
    Host host;
    ASSERT_EQ(0, host.load(BRANCHTALLY_PATH, kArgs));
    EXPECT_TRUE(host.handlersRegistered());
    ASSERT_NE(nullptr, host.version());
    EXPECT_STREQ("01", host.version());
    const Slapi_PluginDesc* d = host.description();
    // The fields are read through this pointer next, so a missing description has to end the test
    // here.
    ASSERT_NE(nullptr, d);
    EXPECT_STREQ("Subtree Entry Counter", d->spd_id);
    EXPECT_STREQ("Calderon, Inc.", d->spd_vendor);
    EXPECT_STREQ("5.2_Patch_3", d->spd_version);
    EXPECT_STREQ("Maintain counts of entries with a particular object class", d->spd_description);
    // Nothing else (rename, close, other operations) is registered.
    for (auto& l : host.log())
        EXPECT_EQ(std::string::npos, l.text.find("unexpected registration")) << l.text;
}

// Each argument is put in double quotes and followed by a space, the last one included, so a=1 and
// b=2 give "a=1" "b=2" with a space before the newline. Unknown keys and an empty list load
// without an error.
TEST(BranchtallyLoad, EchoesArgumentsInOrder) {
    struct Case {
        std::vector<std::string> args;
        std::string echo;
    } cases[] = {
        {kArgs, "\"counterAttribute=entryCount\" \"counterObjectClass=branch\" \"requiredObjectClass=person\" "},
        {{"a=1", "b=2"}, "\"a=1\" \"b=2\" "},
        {{}, ""},
    };
    for (auto& c : cases) {
        Host host;
        ASSERT_EQ(0, host.load(BRANCHTALLY_PATH, c.args));
        auto log = host.log();
        // A successful load writes exactly one line, and the checks below index it, so a different
        // count must stop the test.
        ASSERT_EQ(1u, log.size());
        EXPECT_EQ(14, log[0].severity);
        EXPECT_EQ("QVSubtreeEntryCounterPostOp_Init", log[0].subsystem);
        EXPECT_EQ("plugin loaded with arguments " + c.echo + "\n", log[0].text);
    }
}

TEST(BranchtallyLoad, LongEchoIsCutAtItsBuffer) {
    Host host;
    // Each argument has 502 characters and takes 505 with its quotes and space. Forty of them need
    // 20,200, well beyond the 10,239 that are kept.
    std::vector<std::string> args(40, "x=" + std::string(500, 'v'));
    ASSERT_EQ(0, host.load(BRANCHTALLY_PATH, args));
    auto log = host.log();
    ASSERT_EQ(1u, log.size());
    std::string prefix = "plugin loaded with arguments ";
    // 10,239 characters of echo, then the newline of the format.
    EXPECT_EQ(prefix.size() + 10239 + 1, log[0].text.size());
    // The start of the echo survives, so it is the tail that gets cut.
    EXPECT_EQ(0u, log[0].text.compare(prefix.size(), 5, "\"x=vv"));
}

// A failing entry point returns -1 and writes one line with its code in place of the argument
// echo. These lines carry the entry point's name as subsystem and begin with "Error:", unlike the
// "Internal error:" lines that come from "utils".
TEST(BranchtallyLoad, EntryPointFailuresGiveTheirCodes) {
    struct Case {
        Fault fault;
        int code;
    } cases[] = {
        {{Fault::SetLoad, 8}, 1},
        {{Fault::SetLoad, 12}, 2},
        {{Fault::SetLoad, 507}, 3},
        {{Fault::SetLoad, 505}, 4},
        {{Fault::SetLoad, 508}, 5},
        {{Fault::GetLoad, 7}, 10},
        {{Fault::GetLoad, 6}, 11},
        {{Fault::NewMutexNull}, 12},
        {{Fault::NewMutexNull, -1, "", 0, 1}, 12},  // the second lock
    };
    for (auto& c : cases) {
        Host host;
        // Armed before the load, because the calls that have to fail are made during it.
        host.addFault(c.fault);
        EXPECT_EQ(-1, host.load(BRANCHTALLY_PATH, kArgs)) << c.code;
        auto log = host.log();
        ASSERT_EQ(1u, log.size()) << c.code;
        EXPECT_EQ("QVSubtreeEntryCounterPostOp_Init", log[0].subsystem);
        EXPECT_EQ("Error: " + std::to_string(c.code) + "\n", log[0].text);
    }
}

// A failed registration does not end the entry point at once: the locks are still attempted, and
// their code overwrites the earlier one. With both faults armed, 4 is set first and then replaced
// by 12, and only 12 is logged.
TEST(BranchtallyLoad, LockFailureReplacesAnEarlierCode) {
    Host host;
    host.addFault({Fault::SetLoad, 505});
    host.addFault({Fault::NewMutexNull});
    EXPECT_EQ(-1, host.load(BRANCHTALLY_PATH, kArgs));
    EXPECT_TRUE(host.logged("Error: 12\n"));
    EXPECT_FALSE(host.logged("Error: 4\n"));
}

TEST(BranchtallyLoad, LockInitialisationIsIdempotent) {
    Host host;
    ASSERT_EQ(0, host.load(BRANCHTALLY_PATH, kArgs));
    // The function is looked up by name in the loaded library, so the compiler cannot check this
    // cast. It must be kept in step with the function's real signature.
    auto init = reinterpret_cast<int (*)()>(host.symbol("initCounterLock"));
    ASSERT_NE(nullptr, init);
    // A second call makes no mutex: with mutex creation failing it still succeeds.
    host.addFault({Fault::NewMutexNull});
    EXPECT_EQ(0, init());
    EXPECT_EQ(0, init());
}

// The settings as an operation's handler reads them. Each case loads the
// library and runs one counted add under "o=t" with a counter at "ou=b,o=t".
struct ArgCase {
    const char* name;
    std::vector<std::string> args;
    // Takes two forms: a complete "Internal error: N" line with its newline, or just the reason
    // that follows "refusing to start: ", as in the empty value case.
    const char* expectError;  // "Internal error: N\n", or null
    // Null in the cases that are refused, since no counter is written there.
    const char* counterType;  // attribute that the counter lands in
};

void PrintTo(const ArgCase& c, std::ostream* os) { *os << c.name; }

class BranchtallyArguments : public ::testing::TestWithParam<ArgCase> {};

// The schema the start function checks the settings against.
Entry schemaWith(const std::string& counterAttribute) {
    // Only the counter attribute varies between cases. The class a=b is defined for the case whose
    // required class contains an equals sign, so that the name is known when start checks it.
    return makeEntry("cn=Subschema",
                     {{"objectclass", "subschema"},
                      {"attributeTypes", "( 9.9.1 NAME '" + counterAttribute +
                                             "' SYNTAX 1.3.6.1.4.1.1466.115.121.1.27 SINGLE-VALUE )"},
                      {"objectClasses", "( 9.9.2 NAME 'branch' AUXILIARY )"},
                      {"objectClasses", "( 9.9.3 NAME 'person' STRUCTURAL )"},
                      {"objectClasses", "( 9.9.4 NAME 'a=b' AUXILIARY )"}});
}

// Settings that cannot work keep the server from starting, with their
// internal error and one line that says why; an instance that never
// started counts nothing.
TEST_P(BranchtallyArguments, SelectSettings) {
    const ArgCase& c = GetParam();
    Host host;
    ASSERT_EQ(0, host.load(BRANCHTALLY_PATH, c.args));
    host.put(makeEntry("o=t", {{"objectclass", "organization"}}));
    host.put(makeEntry("ou=b,o=t", {{"objectclass", "branch"}}));
    // Refused cases get a schema that defines "n", so a refusal comes from the settings and not
    // from an attribute missing there. In "later wins" the schema lacks "old", so start can
    // succeed only if the final value is the one checked.
    host.put(schemaWith(c.counterType ? c.counterType : "n"));
    if (c.expectError) {
        EXPECT_EQ(-1, host.start()) << c.name;
        // Either form of expectError may match: the whole line from "utils", or the reason wrapped
        // in the entry point's refusal line.
        EXPECT_TRUE(host.logged(c.expectError, "utils") ||
                    host.logged(std::string("refusing to start: ") + c.expectError + "\n",
                                "QVSubtreeEntryCounterPostOp_Init"))
            << c.name;
        // Exactly one refusal line is expected for both forms, so an internal error is accompanied
        // by a refusal as well.
        EXPECT_EQ(1u, host.countPrefix("refusing to start: ")) << c.name;
        OpOutcome out = host.add(makeEntry("cn=p,ou=b,o=t", {{"objectclass", "person"}}));
        EXPECT_EQ(0, out.handlerReturn);
        EXPECT_EQ(0, out.clientResults);
        return;
    }
    ASSERT_EQ(0, host.start()) << c.name;
    // The entry has both person and a=b, so this one add satisfies whichever required class a case
    // names.
    OpOutcome out = host.add(makeEntry("cn=p,ou=b,o=t", {{"objectclass", "person"}, {"objectclass", "a=b"}}));
    EXPECT_EQ(0, out.handlerReturn) << c.name;
    EXPECT_EQ(0, out.clientResults);
    // The branch was created without a counter attribute, so the add must create it with the value
    // 1 and not merely raise an existing number.
    EXPECT_EQ("1", host.first("ou=b,o=t", c.counterType)) << c.name;
}

// A key selects a setting when it is a prefix of the setting's name, with counterAttribute taking
// ambiguous ones: "counter" and even the empty key select it, while "counterO" is long enough to
// mean counterObjectClass. "counterAttributes" is longer than the name and selects nothing. Such
// unknown keys do no harm if the three settings are given elsewhere, but a setting left unset
// gives 13. An argument with no equals sign gives 12 even when the three settings are complete.
INSTANTIATE_TEST_SUITE_P(
    Cases, BranchtallyArguments,
    ::testing::Values(ArgCase{"full names",
                              {"counterAttribute=n", "counterObjectClass=branch", "requiredObjectClass=person"},
                              nullptr,
                              "n"},
                      ArgCase{"prefix keys", {"counter=n", "counterO=branch", "required=person"}, nullptr, "n"},
                      ArgCase{"empty key selects counterAttribute",
                              {"=n", "counterObjectClass=branch", "requiredObjectClass=person"},
                              nullptr,
                              "n"},
                      ArgCase{"value keeps further =",
                              {"counterAttribute=n", "counterObjectClass=branch", "requiredObjectClass=a=b"},
                              nullptr,
                              "n"},
                      ArgCase{"later wins",
                              {"counterAttribute=old", "counterObjectClass=branch", "requiredObjectClass=person",
                               "counterAttribute=n"},
                              nullptr,
                              "n"},
                      ArgCase{"unknown and other-case keys ignored",
                              {"foo=bar", "counterattribute=x", "counterAttributes=y", "counterAttribute=n",
                               "counterObjectClass=branch", "requiredObjectClass=person"},
                              nullptr,
                              "n"},
                      ArgCase{"empty value is refused at start",
                              {"counterAttribute=", "counterObjectClass=branch", "requiredObjectClass=person"},
                              "counterAttribute=: the name is empty",
                              nullptr},
                      ArgCase{
                          "argument without =",
                          {"counterAttribute=n", "counterObjectClass=branch", "requiredObjectClass=person", "comment"},
                          "Internal error: 12\n",
                          nullptr},
                      ArgCase{"no arguments", {}, "Internal error: 13\n", nullptr},
                      ArgCase{"longer key selects nothing",
                              {"counterAttributes=n", "counterObjectClass=branch", "requiredObjectClass=person"},
                              "Internal error: 13\n",
                              nullptr},
                      ArgCase{"other case selects nothing",
                              {"counterattribute=n", "counterObjectClass=branch", "requiredObjectClass=person"},
                              "Internal error: 13\n",
                              nullptr}),
    [](const ::testing::TestParamInfo<ArgCase>& i) {
        // GoogleTest allows only letters, digits and underscores in these names, so "argument
        // without =" becomes "argument_without__". Names that differ only in punctuation would
        // collide.
        std::string n = i.param.name;
        for (char& ch : n)
            if (!isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return n;
    });

// Each plug-in line keeps the settings it was loaded with: what an
// operation's block carries does not change them.
TEST(BranchtallyLoad, SettingsAreThoseOfTheLoad) {
    Host host;
    ASSERT_EQ(0, host.load(BRANCHTALLY_PATH, kArgs));
    host.put(makeEntry("o=t", {{"objectclass", "organization"}}));
    host.put(makeEntry("ou=b,o=t", {{"objectclass", "branch"}}));
    // Only the counter attribute differs from the load, so the attribute that receives the count
    // shows which settings were used.
    host.setOperationArguments({"counterAttribute=other", "counterObjectClass=branch", "requiredObjectClass=person"});
    host.add(makeEntry("cn=p,ou=b,o=t", {{"objectclass", "person"}}));
    // An absent attribute reads as an empty string, so this shows that nothing was written under
    // the operation's own setting.
    EXPECT_EQ("", host.first("ou=b,o=t", "other"));
    EXPECT_EQ("1", host.first("ou=b,o=t", "entryCount"));
}

TEST(BranchtallyLoad, BlocksWithoutArgumentsUseThoseOfTheLoad) {
    Host host;
    ASSERT_EQ(0, host.load(BRANCHTALLY_PATH, kArgs));
    host.put(makeEntry("o=t", {{"objectclass", "organization"}}));
    host.put(makeEntry("ou=b,o=t", {{"objectclass", "branch"}}));
    host.setOperationsWithoutArguments(true);
    OpOutcome out = host.add(makeEntry("cn=p,ou=b,o=t", {{"objectclass", "person"}}));
    // The count is made although start was not called here, so a handler depends on the loaded
    // settings and not on a completed start.
    EXPECT_EQ(0, out.handlerReturn);
    EXPECT_EQ("1", host.first("ou=b,o=t", "entryCount"));
}

// Loading with an empty list succeeds, and an add before start passes quietly with return value 0.
// The missing settings are reported only when start fails with 13.
TEST(BranchtallyLoad, NoArgumentsAtLoadCountNothing) {
    Host host;
    ASSERT_EQ(0, host.load(BRANCHTALLY_PATH, {}));
    host.put(makeEntry("o=t", {{"objectclass", "organization"}}));
    host.setOperationsWithoutArguments(true);
    OpOutcome out = host.add(makeEntry("cn=p,o=t", {{"objectclass", "person"}}));
    EXPECT_EQ(0, out.handlerReturn);
    EXPECT_EQ(-1, host.start());
    EXPECT_TRUE(host.logged("Internal error: 13\n", "utils"));
}

}  // namespace
