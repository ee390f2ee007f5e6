// The settings are checked against the server's schema before anything is
// read or written: a misspelt, empty or wrong-syntax setting is a usage error
// (status 2) naming it, and no counter changes.
#include "branchtally-check/SchemaCheck.h"
#include "branchtally-check/SchemaDefinition.h"
#include "tests/branchtally-check/CheckServer.h"

#include <gtest/gtest.h>

namespace {

using namespace btchecktest;

// Covers the schema check at three depths: the parser for a single definition, the judging of
// three settings against a small in-memory schema, and the tool run against a live slapd. The
// first two are tables that need no server; the last compares a dump of the counters taken before
// the runs with dumps taken after them. The schema here lists attribute types first and object
// classes second. It includes a text that is no definition, a superior that is not defined and a
// class without a name, and none of these may disturb the lookup of the rest.
const btcheck::SchemaText kSchema = {
    {"( 2.5.4.3 NAME ( 'cn' 'commonName' ) SUP name )",
     "( 2.5.4.41 NAME 'name' EQUALITY caseIgnoreMatch SYNTAX 1.3.6.1.4.1.1466.115.121.1.15{32768} )",
     "( 1.9.1 NAME ( 'tally' 'tallyAlias' ) EQUALITY integerMatch SYNTAX 1.3.6.1.4.1.1466.115.121.1.27 "
     "SINGLE-VALUE )",
     "( 1.9.2 NAME 'tallyBelow' SUP tally )", "( 1.9.3 NAME 'orphan' SUP nowhere )", "not a definition at all"},
    {"( 2.5.6.6 NAME 'person' SUP top STRUCTURAL MUST ( sn $ cn ) )",
     "( 1.9.10 NAME ( 'branch' 'branchAlias' ) SUP top AUXILIARY MAY tally )",
     "( 1.9.11 NAME 'member' SUP top AUXILIARY )", "( 1.9.12 SUP top AUXILIARY )"},
};

// Parts the parser does not report, such as DESC, the matching rules and X-ORIGIN, still have to
// be stepped over correctly. In the first case the parentheses in 'a (name)' are quoted text and
// must not count as nesting, or the SUP after them would be lost.
TEST(CheckSchema, DefinitionsReadAsServersWriteThem) {
    const struct {
        const char* text;
        bool ok;
        const char* oid;
        std::vector<std::string> names;
        // The first superior when there are several: ( top $ other ) gives top.
        const char* superior;
        // The bare OID, without quotes or length bound, so a syntax ending in 27{32} is expected
        // to end in 27. It is empty when the definition has no SYNTAX of its own: cn has SUP name,
        // and the parser does not follow it.
        const char* syntax;
    } cases[] = {
        {"( 2.5.4.3 NAME ( 'cn' 'commonName' ) DESC 'a (name)' SUP name )",
         true,
         "2.5.4.3",
         {"cn", "commonName"},
         "name",
         ""},
        {"( 1.9.1 NAME 'n' EQUALITY integerMatch SYNTAX 1.3.6.1.4.1.1466.115.121.1.27{32} SINGLE-VALUE "
         "X-ORIGIN ( 'a' 'b' ) )",
         true,
         "1.9.1",
         {"n"},
         "",
         "1.3.6.1.4.1.1466.115.121.1.27"},
        {"( 'quoted-oid' SYNTAX '1.2' NAME n2 )", true, "quoted-oid", {"n2"}, "", "1.2"},
        {"( 1.9.10 NAME 'c' SUP ( top $ other ) AUXILIARY MAY ( a $ b ) )", true, "1.9.10", {"c"}, "top", ""},
        {"(1.9.11)", true, "1.9.11", {}, "", ""},
        {"", false, "", {}, "", ""},
        {"1.9.1 NAME 'n'", false, "", {}, "", ""},
        {"( 1.9.1 NAME 'n'", false, "", {}, "", ""},            // unterminated
        {"( 1.9.1 NAME 'n )", false, "", {}, "", ""},           // unterminated quote
        {"( 1.9.1 NAME ( 'n' ) 'x' )", false, "", {}, "", ""},  // a value without a keyword
        {"( ( 1.9.1 ) )", false, "", {}, "", ""},
    };
    for (const auto& c : cases) {
        btcheck::SchemaDefinition d;
        // A wrong verdict ends the test here, so the fields below are compared only after a parse
        // that succeeded.
        ASSERT_EQ(c.ok, btcheck::parseSchemaDefinition(c.text, &d)) << c.text;
        if (!c.ok)
            continue;
        EXPECT_EQ(c.oid, d.oid) << c.text;
        EXPECT_EQ(c.names, d.names) << c.text;
        EXPECT_EQ(c.superior, d.superior) << c.text;
        EXPECT_EQ(c.syntax, d.syntax) << c.text;
    }
}

// The three arguments have the same type, so a swapped pair would still compile: the order is
// counter attribute, counter class, counted class.
btcheck::Settings settings(const char* attribute, const char* counterClass, const char* requiredClass) {
    return btcheck::Settings{attribute, counterClass, requiredClass};
}

TEST(CheckSchema, SettingsJudgedAgainstTheDefinitions) {
    const struct {
        btcheck::Settings s;
        // The first NAME of the definition, whichever spelling was given: TALLY, tallyAlias and
        // 1.9.1 are all handed back as tally.
        const char* readAs;  // null: refused
        const char* says;
    } cases[] = {
        {settings("tally", "branch", "member"), "tally", ""},
        {settings("TALLY", "BRANCH", "MEMBER"), "tally", ""},
        {settings("tallyAlias", "branchAlias", "member"), "tally", ""},
        {settings("1.9.1", "1.9.10", "member"), "tally", ""},
        {settings("tallyBelow", "branch", "member"), "tallyBelow", ""},  // INTEGER by inheritance
        {settings("tally", "branch", "1.9.11"), nullptr, "requiredObjectClass \"1.9.11\" is an OID"},
        {settings("tal", "branch", "member"), nullptr, "counterAttribute \"tal\" is not an attribute type"},
        {settings("cn", "branch", "member"), nullptr,
         "counterAttribute \"cn\" has syntax 1.3.6.1.4.1.1466.115.121.1.15"},
        {settings("orphan", "branch", "member"), nullptr, "counterAttribute \"orphan\" has syntax (none found)"},
        {settings("tally", "brnch", "member"), nullptr, "counterObjectClass \"brnch\" is not an object class"},
        {settings("tally", "branch", "membr"), nullptr, "requiredObjectClass \"membr\" is not an object class"},
        {settings("tally", "branch", "tally"), nullptr, "requiredObjectClass \"tally\" is not an object class"},
    };
    for (const auto& c : cases) {
        std::string name, error;
        // The syntax may have to come from a superior: tallyBelow has none and takes INTEGER from
        // tally, while orphan names a superior that is not in the schema, so the search ends with
        // "(none found)".
        btcheck::SchemaVerdict v = btcheck::judgeSettings(kSchema, c.s, &name, &error);
        std::string what = c.s.counterAttribute + " " + c.s.counterObjectClass + " " + c.s.requiredObjectClass;
        if (c.readAs != nullptr) {
            EXPECT_EQ(btcheck::SchemaVerdict::Fits, v) << what << ": " << error;
            EXPECT_EQ(c.readAs, name) << what;
        } else {
            EXPECT_EQ(btcheck::SchemaVerdict::Misfit, v) << what;
            // The expected text is a part of the message, which leaves the rest of the wording
            // free.
            EXPECT_NE(std::string::npos, error.find(c.says)) << what << ": " << error;
        }
    }
}

// Counters o=t 1 [2] and ou=a 5 [1]: drifted, so a run that wrongly went on
// would write them.
const char* kTree = R"(dn: o=t
objectClass: organization
objectClass: qvCheckBranch
o: t
qvCheckCount: 1

dn: ou=a,o=t
objectClass: organizationalUnit
objectClass: qvCheckBranch
ou: a
qvCheckCount: 5

dn: cn=p1,ou=a,o=t
objectClass: person
objectClass: qvChecked
cn: p1
sn: p1

dn: cn=p2,o=t
objectClass: person
objectClass: qvChecked
cn: p2
sn: p2
)";

// Each wrong setting is tried in the writing mode and in the dry run, because both must stop
// before they read the tree.
TEST(CheckSchemaSlapd, MisfitSettingsWriteNothingAndEndWithTwo) {
    qvtest::SlapdServer server(checkServerOptions(kTree));
    std::string why;
    ASSERT_TRUE(server.start(&why)) << why;
    const std::string before = counterDump(server);
    // Makes sure the drifted value is really in the dump; two empty dumps would also compare equal
    // further down.
    ASSERT_NE(std::string::npos, before.find("qvCheckCount: 5")) << before;
    const std::string attr = "counterAttribute=qvCheckCount", counterClass = "counterObjectClass=qvCheckBranch",
                      required = "requiredObjectClass=qvChecked";
    const struct {
        const char* name;
        std::vector<std::string> settings;
        // A part of the single error line, in most rows the name of the setting at fault.
        const char* says;
    } cases[] = {
        {"counted class misspelt", {attr, counterClass, "requiredObjectClass=qvChecke"}, "requiredObjectClass"},
        {"counted class empty", {attr, counterClass, "requiredObjectClass="}, "requiredObjectClass is empty"},
        {"counted class by OID", {attr, counterClass, "requiredObjectClass=1.3.6.1.4.1.99999.14.2.3"}, "is an OID"},
        {"counted class an attribute", {attr, counterClass, "requiredObjectClass=qvCheckCount"}, "requiredObjectClass"},
        {"counter class misspelt", {attr, "counterObjectClass=qvCheckBrnch", required}, "counterObjectClass"},
        {"counter class empty", {attr, "counterObjectClass=", required}, "counterObjectClass is empty"},
        {"attribute misspelt", {"counterAttribute=qvCheckCont", counterClass, required}, "counterAttribute"},
        {"attribute empty", {"counterAttribute=", counterClass, required}, "counterAttribute is empty"},
        {"attribute of text syntax", {"counterAttribute=qvCheckLabel", counterClass, required}, "not INTEGER"},
        {"attribute cn", {"counterAttribute=cn", counterClass, required}, "not INTEGER"},
        {"attribute with a blank", {"counterAttribute=qvCheckCount ", counterClass, required}, "counterAttribute"},
    };
    for (const auto& c : cases) {
        for (const char* mode : {"--fix", "--dry-run"}) {
            Outcome r = checkAsAdmin(server, {mode, "--settle", "0"}, "o=t", c.settings);
            EXPECT_EQ(2, r.status) << c.name << " " << mode << "\n" << r.out << r.err;
            // Empty output also shows that the dry run printed no change records for a setting it
            // refused.
            EXPECT_EQ("", r.out) << c.name << " " << mode;
            ASSERT_EQ(1u, lines(r.err).size()) << c.name << "\n" << r.err;
            EXPECT_NE(std::string::npos, r.err.find(c.says)) << c.name << "\n" << r.err;
        }
        // Compared after both modes of a case. Had --fix gone on, ou=a would now hold 1 instead of
        // 5.
        EXPECT_EQ(before, counterDump(server)) << c.name;
    }
    // The right settings, and the attribute by its OID or in other case: the
    // counters are read under the name the server gives them.
    Outcome right = checkAsAdmin(server, {}, "o=t", {attr, counterClass, required});
    // Status 1 stands for drift found. This run has no mode option, so it leaves the counters as
    // they are for the two runs after it.
    EXPECT_EQ(1, right.status) << right.out << right.err;
    EXPECT_NE(std::string::npos, right.out.find("ou=a,o=t: stored 5, true 1\n")) << right.out;
    Outcome byOid =
        checkAsAdmin(server, {}, "o=t", {"counterAttribute=1.3.6.1.4.1.99999.14.1.1", counterClass, required});
    // The whole report must match, so giving the attribute by OID changes neither the values found
    // nor the way they are printed.
    EXPECT_EQ(right.out, byOid.out) << byOid.err;
    Outcome byCase = checkAsAdmin(server, {}, "o=t", {"counterAttribute=QVCHECKCOUNT", counterClass, required});
    EXPECT_EQ(right.out, byCase.out) << byCase.err;
}

}  // namespace
