// Merging schema definition files into a server's schema entry.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <mutex>
#include <optional>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "setup/ldap/Ldap.h"
#include "setup/ldap/LdapError.h"
#include "setup/schema/LdapSchema.h"
#include "setup/schema/SchemaEntries.h"
#include "setup/util/InstallLog.h"
#include "tests/support/LdapPeer.h"
#include "tests/setup/util/util_suitelog.h"
#include "tests/support/SlapdSandbox.h"
#include "tests/support/TestFiles.h"

namespace {

// A null result means no name could be read, while NAME '' gives an empty string, so the two must
// stay apart. The description has to be well formed as a whole: in "( 1.2 NAME 'a' ) trailing" and
// in "1.2 NAME 'a'" a name is plainly there, yet the result is null. Of a list such as ( 'cn'
// 'commonName' ) the first name counts.
TEST(SchemaNames, NameOfADescription) {
    struct Case {
        const char* description;
        const char* name;  // null: none
    };
    const Case cases[] = {
        {"( 2.5.4.3 NAME 'cn' SUP name )", "cn"},
        {"( 1.2 NAME cn SUP name )", "cn"},
        {"( 2.5.4.3 NAME ( 'cn' 'commonName' ) SUP name )", "cn"},
        {"( 1.2 NAME '' )", ""},
        {"( 1.2 NAME 'cn')", "cn"},
        {"( 1.2 SUP name )", nullptr},
        {"( 1.2 XNAME 'x' )", nullptr},
        // a NAME inside a quoted string is text
        {"( 1.2 DESC 'decoy NAME myAttr x' NAME 'victimAttr' )", "victimAttr"},
        {"( 1.2 DESC 'decoy NAME myAttr x' )", nullptr},
        {"( 1.2 SINGLE-VALUE NAME 'after' )", "after"},
        {"( 1.2 NAME 'unterminated )", nullptr},
        {"( 1.2 NAME ( 'a' 'b' )", nullptr},
        {"( 1.2 NAME 'a' ) trailing", nullptr},
        {"1.2 NAME 'a'", nullptr},
    };
    // A null connection is enough here, because reading a description sends nothing to a server.
    LdapSchema schema(nullptr);
    for (const Case& c : cases) {
        // getSchemaName is handed a writable buffer, so each literal is copied into a string
        // first.
        std::string text = c.description;
        char* name = schema.getSchemaName(&text[0]);
        if (c.name) {
            ASSERT_NE(name, nullptr) << c.description;
            EXPECT_STREQ(name, c.name) << c.description;
        } else {
            EXPECT_EQ(name, nullptr) << c.description;
        }
        // The name comes back as a heap string that the caller must free. For the cases without a
        // name this is free(nullptr), which does nothing.
        std::free(name);
    }
}

// A definition is standard when its DESC is exactly 'Standard Attribute' or 'Standard
// ObjectClass', in that case, and no X-ORIGIN value is 'user defined'. One such origin within a
// list is enough to make the answer 0, whereas the same words inside an X-NOTE value change
// nothing.
TEST(SchemaNames, StandardSchema) {
    struct Case {
        const char* description;
        int standard;
    };
    const Case cases[] = {
        {"( 2.5.4.3 NAME 'cn' DESC 'Standard Attribute' SUP name )", 1},
        {"( 2.5.6.6 NAME 'person' DESC 'Standard ObjectClass' SUP top )", 1},
        {"( 1.2 NAME 'a' DESC 'Standard Attribute' X-ORIGIN 'user defined' )", 0},
        {"( 1.2 NAME 'a' X-ORIGIN 'user defined' )", 0},
        {"( 1.2 NAME 'a' DESC 'standard attribute' )", 0},
        {"( 1.2 NAME 'a' )", 0},
        // by the grammar: the words inside another value do not count
        {"( 1.2 NAME 'a' DESC 'Standard Attribute' X-ORIGIN ( 'RFC 4519' 'user defined' ) )", 0},
        {"( 1.2 NAME 'a' DESC 'Standard Attribute' X-NOTE 'not X-ORIGIN user defined' )", 1},
        {"( 1.2 NAME 'a' DESC 'Standard Attributes' )", 0},
    };
    LdapSchema schema(nullptr);
    for (const Case& c : cases)
        EXPECT_EQ(schema.isStandardSchema(c.description), c.standard) << c.description;
}

}  // namespace

// ---- Against a scripted peer that holds cn=schema and records each request.

namespace {

// One change inside a modify request, cut down to what the tests compare. Equality includes the
// order of the values, and through the vectors of Requests also the order of changes and of
// requests.
struct Modification {
    int op;
    std::string type;
    std::vector<std::string> values;
    bool operator==(const Modification& o) const { return op == o.op && type == o.type && values == o.values; }
};
using Requests = std::vector<std::vector<Modification>>;

// The syntax that a definition line's "cis" turns into.
const std::string kCis = "1.3.6.1.4.1.1466.115.121.1.15";
const std::string kNew = "( 1.2.3.4 NAME 'qvNew' SYNTAX '" + kCis + "' SINGLE-VALUE  )";
// Same name and OID as kNew but marked 'user defined', which is what lets an insert delete it.
const std::string kNewUser = "( 1.2.3.4 NAME 'qvNew' SYNTAX '" + kCis + "' X-ORIGIN 'user defined' )";
// Carries the standard DESC and no user-defined origin, so an insert of the same name must leave
// it in place.
const std::string kDescriptionStd = "( 2.5.4.13 NAME 'description' DESC 'Standard Attribute' SYNTAX '" + kCis + "' )";
const std::string kClassOld = "( 1.2.3.6 NAME 'qvPerson' SUP 'top' X-ORIGIN 'user defined' )";
const std::string kClassNew = "( 1.2.3.6 NAME 'qvPerson' SUP 'person' MUST ( cn $ sn ) )";

// Both helpers build a change with a single value. For a deletion that value is the complete old
// definition, since the attribute holds many and only this one may go.
Modification add(const char* type, const std::string& v) { return {LDAP_MOD_ADD, type, {v}}; }
Modification del(const char* type, const std::string& v) { return {LDAP_MOD_DELETE, type, {v}}; }

// A peer serving one schema entry (or none), answering modifies with the
// scripted codes (0 once they run out) and leaving the entry as it was.
class SchemaServer {
public:
    SchemaServer(const std::vector<std::string>& attributeTypes, const std::vector<std::string>& objectClasses,
                 bool present = true) {
        if (present)
            peer_.addEntry({"cn=schema",
                            {{"objectClass", {"top", "subschema"}},
                             {"attributeTypes", attributeTypes},
                             {"objectClasses", objectClasses}}});
        // The handler keeps a pointer to this object. That pointer stays right because the mutex
        // member makes the class impossible to copy or move.
        peer_.on(qvtest::PeerOp::Modify, [this](const qvtest::PeerRequest&) -> std::optional<qvtest::PeerReply> {
            qvtest::PeerReply reply;
            // Guards results_, which the test fills through scriptModifyResults while the handler
            // may be running on another thread.
            std::lock_guard<std::mutex> lock(mutex_);
            if (!results_.empty()) {
                reply.resultCode = results_.front();
                results_.pop_front();
            }
            return reply;
        });
    }
    bool start() { return peer_.start(); }
    std::string url() const { return peer_.url(); }
    // Replaces codes left over from an earlier script instead of adding to them. The first code
    // answers the next modify request, the second the one after it.
    void scriptModifyResults(std::vector<int> codes) {
        std::lock_guard<std::mutex> lock(mutex_);
        results_.assign(codes.begin(), codes.end());
    }
    void clear() { peer_.clearRequests(); }
    // The modifications of each modify request; each must go to cn=schema.
    Requests modifies() const {
        // One outer element per request keeps "delete and add in one request" distinct from two
        // requests with one change each.
        Requests out;
        for (const qvtest::PeerRequest& r : peer_.requests(qvtest::PeerOp::Modify)) {
            // A wrong DN marks the running test as failed but does not stop the collection, so the
            // comparison that follows still shows what was sent.
            EXPECT_EQ(r.dn, "cn=schema");
            std::vector<Modification> mods;
            for (const qvtest::PeerMod& m : r.mods)
                mods.push_back({m.op, m.type, m.values});
            out.push_back(mods);
        }
        return out;
    }
    std::vector<std::string> dns(qvtest::PeerOp op) const {
        std::vector<std::string> out;
        for (const qvtest::PeerRequest& r : peer_.requests(op))
            out.push_back(r.dn);
        return out;
    }

private:
    qvtest::LdapPeer peer_;
    std::mutex mutex_;
    std::deque<int> results_;
};

// The log is shared by the whole suite, while server, connection and definition files belong to a
// single test. A test calls serve() before it uses server_ or ldap_, and may call it again to
// start over with another schema.
class SchemaUpdate : public testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(log_.open("schemaupdate")); }
    static void TearDownTestSuite() { log_.close(); }
    // Sets the point from which newLines() reports, so that lines logged by earlier tests are not
    // counted.
    void SetUp() override { log_.mark(); }
    void TearDown() override {
        // The connection goes first, while the server it talks to still exists.
        ldap_.reset();
        server_.reset();
    }
    // A fresh peer with this schema, and a connection to it.
    void serve(const std::vector<std::string>& attributeTypes, const std::vector<std::string>& objectClasses,
               bool present = true) {
        // Needed because serve() can run many times in one test: the old connection must be gone
        // before its server is replaced.
        ldap_.reset();
        server_.reset(new SchemaServer(attributeTypes, objectClasses, present));
        ASSERT_TRUE(server_->start());
        LdapError err;
        ldap_.reset(new Ldap(err, server_->url().c_str(), "cn=admin", "secret"));
        ASSERT_EQ(err.code(), 0) << err.message();
        // Forgets what connecting itself sent, such as the bind, so that the recorded requests are
        // those of the call under test.
        server_->clear();
    }
    std::string file(const std::string& text) {
        // The counter gives every file of a test its own name, defs1.schema, defs2.schema and so
        // on. It restarts with each test, as each has a new fixture object, and opening the stream
        // then overwrites the earlier file.
        std::string path = log_.dir() + "/defs" + std::to_string(++files_) + ".schema";
        // The stream is a temporary, so the text is flushed and the file closed at the end of this
        // statement, before the path is handed out for reading.
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }

    static utiltest::SuiteLog log_;
    std::unique_ptr<SchemaServer> server_;
    std::unique_ptr<Ldap> ldap_;
    int files_ = 0;
};

utiltest::SuiteLog SchemaUpdate::log_;

// One run of a merge: what the server holds beforehand, the definition file's text, and the modify
// requests that must result, in order.
struct MergeCase {
    const char* what;
    std::vector<std::string> attributeTypes;  // on the server
    std::vector<std::string> objectClasses;
    std::string definitions;
    bool append;  // appendSchemaEntries instead of insertSchemaEntries
    Requests expected;
};

// Every case gets a new server and file, runs one merge and compares the full list of modify
// requests. The peer does not apply changes, so the expectation rests on the schema as first
// served.
TEST_F(SchemaUpdate, RequestsSentForEachDefinition) {
    const std::string newLine = "attribute qvNew 1.2.3.4 cis single\n";
    // Becomes kClassNew: "superior" supplies SUP, and the comma list "cn, sn" is rewritten as MUST
    // ( cn $ sn ).
    const std::string classBlock = "objectclass qvPerson\noid 1.2.3.6\nsuperior person\nrequires cn, sn\n\n";
    // In the replacing cases the deletion precedes the addition within one request. With the decoy
    // case, qvNew also occurs inside the DESC of victimAttr, and only kNewUser may be deleted. In
    // the append case both old definitions exist, yet each new one goes out as a lone addition in
    // its own request. In the last case the line "attribute broken" stops the reading, so qvLater
    // is not sent, while the call still returns 0.
    const std::vector<MergeCase> cases = {
        {"a new attribute type is added", {kDescriptionStd}, {}, newLine, false, {{add("attributetypes", kNew)}}},
        {"a user-defined one is deleted and added in one request",
         {kDescriptionStd, kNewUser},
         {},
         newLine,
         false,
         {{del("attributetypes", kNewUser), add("attributetypes", kNew)}}},
        {"names compare without case",
         {"( 1.2.3.4 NAME 'QVNEW' X-ORIGIN 'user defined' )"},
         {},
         newLine,
         false,
         {{del("attributetypes", "( 1.2.3.4 NAME 'QVNEW' X-ORIGIN 'user defined' )"), add("attributetypes", kNew)}}},
        {"a NAME inside another definition's DESC names nothing",
         {kNewUser, "( 9.1 NAME 'victimAttr' DESC 'decoy NAME qvNew x' X-ORIGIN 'user defined' )"},
         {},
         newLine,
         false,
         {{del("attributetypes", kNewUser), add("attributetypes", kNew)}}},
        {"a standard one is never deleted",
         {kDescriptionStd},
         {},
         "attribute description 2.5.4.13 cis\n",
         false,
         {{add("attributetypes", "( 2.5.4.13 NAME 'description' SYNTAX '" + kCis + "' )")}}},
        {"append never deletes",
         {kNewUser},
         {kClassOld},
         newLine + "\n" + classBlock,
         true,
         {{add("attributetypes", kNew)}, {add("objectclasses", kClassNew)}}},
        {"object classes are replaced in their own attribute",
         {},
         {kClassOld},
         classBlock,
         false,
         {{del("objectclasses", kClassOld), add("objectclasses", kClassNew)}}},
        {"lines that are no definition write nothing",
         {},
         {},
         "  # indented, so no comment\n" + newLine + "some other text\n",
         false,
         {{add("attributetypes", kNew)}}},
        {"a malformed attribute line ends the file",
         {},
         {},
         newLine + "attribute broken\nattribute qvLater 1.5 cis\n",
         false,
         {{add("attributetypes", kNew)}}},
    };
    for (const MergeCase& c : cases) {
        SCOPED_TRACE(c.what);
        serve(c.attributeTypes, c.objectClasses);
        std::string path = file(c.definitions);
        // Keeps the functions' printed output out of the test's own. Only one capture can be
        // active at a time, so it has to be ended below before the next case starts.
        testing::internal::CaptureStdout();
        int rc =
            c.append ? appendSchemaEntries(ldap_.get(), path.c_str()) : insertSchemaEntries(ldap_.get(), path.c_str());
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(rc, 0);
        EXPECT_EQ(server_->modifies(), c.expected);
        // The schema is read once per merge, however many definitions the file has.
        EXPECT_EQ(server_->dns(qvtest::PeerOp::Search), std::vector<std::string>{"cn=schema"});
    }
    // Covers all cases together: not even the malformed line is logged.
    EXPECT_TRUE(log_.newLines().empty());
}

// A failed definition does not stop the next one, and the return value is that of the last
// request. Codes {exists, success} therefore give 0 with one logged line, while {success, invalid
// syntax} give LDAP_INVALID_SYNTAX.
TEST_F(SchemaUpdate, FailuresAreLoggedAndTheLastResultCounts) {
    serve({kNewUser}, {});
    std::string two = file("attribute qvNew 1.2.3.4 cis single\nattribute qvOther 1.2.3.5 int\n");

    server_->scriptModifyResults({LDAP_TYPE_OR_VALUE_EXISTS, LDAP_SUCCESS});
    EXPECT_EQ(insertSchemaEntries(ldap_.get(), two.c_str()), 0);
    std::vector<std::string> lines = log_.newLines();
    ASSERT_EQ(lines.size(), 1u);
    // This failure came from replacing kNewUser, and its text says "updating"; the append further
    // down says "writing new". Only part of the line is matched, so whatever precedes it is free
    // to vary.
    EXPECT_NE(lines[0].find("] - [schema] Fatal updating attributetypes: attributetypes," + kNew), std::string::npos)
        << lines[0];

    // Leaves the line of the first half out of the next count.
    log_.mark();
    server_->scriptModifyResults({LDAP_SUCCESS, LDAP_INVALID_SYNTAX});
    EXPECT_EQ(appendSchemaEntries(ldap_.get(), two.c_str()), LDAP_INVALID_SYNTAX);
    lines = log_.newLines();
    ASSERT_EQ(lines.size(), 1u);
    // Here "int" selects the syntax ending in .27, and without "single" there is no SINGLE-VALUE
    // in the definition.
    EXPECT_NE(lines[0].find("[schema] Fatal writing new attributetypes: attributetypes,( 1.2.3.5 NAME 'qvOther' "
                            "SYNTAX '1.3.6.1.4.1.1466.115.121.1.27' )"),
              std::string::npos)
        << lines[0];
}

// Each cause has its own code: 1 for a file that cannot be opened, 153 for a server without the
// schema entry, 144 for a null connection or path. None of them may lead to a modify request.
TEST_F(SchemaUpdate, NothingIsWrittenWithoutFileOrSchema) {
    serve({}, {});
    EXPECT_EQ(insertSchemaEntries(ldap_.get(), (log_.dir() + "/absent.schema").c_str()), 1);
    EXPECT_TRUE(server_->dns(qvtest::PeerOp::Search).empty());  // the schema was not even read

    serve({}, {}, false);
    std::string path = file("attribute qvNew 1.2.3.4 cis\n");
    // The file exists this time, so the search is sent and its lack of a result decides the return
    // value.
    EXPECT_EQ(insertSchemaEntries(ldap_.get(), path.c_str()), 153);
    EXPECT_EQ(server_->dns(qvtest::PeerOp::Search), std::vector<std::string>{"cn=schema"});

    EXPECT_EQ(insertSchemaEntries(nullptr, path.c_str()), 144);
    EXPECT_EQ(appendSchemaEntries(ldap_.get(), nullptr), 144);
    EXPECT_TRUE(server_->modifies().empty());
}

// Lookups run on the definitions fetched by retrieve(), so that call comes first. Both the
// attribute and the definition name match without case. The nameless "( 9.8 )" is there to show
// that it does not disturb the others.
TEST_F(SchemaUpdate, ServerDefinitionsByName) {
    serve({kNewUser, "( 9.9 NAME ( 'multi' 'other' ) )", "( 9.8 )"}, {kClassOld});
    LdapSchema schema(ldap_.get());
    ASSERT_EQ(schema.retrieve(), 0);
    char at[] = "attributetypes", oc[] = "ObjectClasses", other[] = "ldapSyntaxes";
    char qvnew[] = "QVNEW", person[] = "qvperson", multi[] = "multi";
    EXPECT_STREQ(schema.getValue(at, qvnew), kNewUser.c_str());
    EXPECT_STREQ(schema.getValue(oc, person), kClassOld.c_str());
    EXPECT_STREQ(schema.getValue(at, multi), "( 9.9 NAME ( 'multi' 'other' ) )") << "by its first name";
    // The two kinds are kept apart: an attribute type's name is not found among the object
    // classes, and an attribute that is neither kind finds nothing.
    EXPECT_EQ(schema.getValue(oc, qvnew), nullptr);
    EXPECT_EQ(schema.getValue(other, qvnew), nullptr);

    char value[] = "( 1 NAME 'x' )";
    // An unsupported attribute gives 1 and a null value gives 144, both before anything is sent.
    EXPECT_EQ(schema.updateEntryValue(other, qvnew, value, 1), 1);
    EXPECT_EQ(schema.updateEntryValue(at, qvnew, nullptr, 1), 144);
    EXPECT_TRUE(server_->modifies().empty());
}

// The function receives a URL and credentials instead of an Ldap object, and must bind with them
// itself.
TEST_F(SchemaUpdate, PluginEntriesOnAConnectionOfTheirOwn) {
    serve({}, {});
    std::string path = file("attribute qvNew 1.2.3.4 cis single\n");
    EXPECT_EQ(setupInsertPluginSchemaEntries(server_->url().c_str(), "cn=plugin admin", "pw", path.c_str()), 0);
    EXPECT_EQ(server_->modifies(), (Requests{{add("attributetypes", kNew)}}));
    // The list is searched for the plugin's DN, not compared as a whole, so further binds would
    // not matter.
    std::vector<std::string> binds = server_->dns(qvtest::PeerOp::Bind);
    EXPECT_NE(std::find(binds.begin(), binds.end(), "cn=plugin admin"), binds.end());

    // A URL without a port is refused before anything is sent.
    EXPECT_EQ(setupInsertPluginSchemaEntries("ldap://127.0.0.1/", "cn=plugin admin", "pw", path.c_str()), 145);
}

}  // namespace
