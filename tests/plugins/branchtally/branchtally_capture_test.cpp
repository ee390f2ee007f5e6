// The entry before an operation, read by the plug-in itself when the host
// hands none, and the host that answers the client before the handler runs.
#include "tests/plugins/branchtally/host/ConformingHost.h"

#include <gtest/gtest.h>

#include <string>

using namespace qvhost;

namespace {

const char* kTop = "ou=top,o=t";
const char* kLow = "ou=low,ou=top,o=t";
const char* kTarget = "cn=x,ou=low,ou=top,o=t";

class Capture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(0, host.load(BRANCHTALLY_PATH, {"counterAttribute=entryCount", "counterObjectClass=branch",
                                                  "requiredObjectClass=person"}));
        host.put(makeEntry("o=t", {{"objectclass", "organization"}}));
        host.put(makeEntry(kTop, {{"objectclass", "branch"}, {"entryCount", "5"}}));
        host.put(makeEntry(kLow, {{"objectclass", "branch"}, {"entryCount", "5"}}));
        host.put(makeEntry(kTarget, {{"objectclass", "person"}}));
    }
    void TearDown() override {
        // Every entry read before an operation is released, once.
        EXPECT_EQ(0, host.liveSearchBlocks());
        EXPECT_EQ(0, host.badReleases());
    }
    std::string counters() { return host.first(kTop, "entryCount") + "/" + host.first(kLow, "entryCount"); }
    Host host;
};

TEST_F(Capture, RegistersTheHandlersBeforeAndAfterTheOperations) {
    EXPECT_TRUE(host.preHandlersRegistered());
    for (auto& l : host.log())
        EXPECT_EQ(std::string::npos, l.text.find("unexpected registration")) << l.text;
}

TEST_F(Capture, DeleteAndModifyCountDownWithoutTheHostsEntry) {
    OpOptions noEntry{false, -1, true};
    EXPECT_EQ(0, host.modify(kTarget, {{LDAP_MOD_REPLACE, "objectclass", {"device"}}}, noEntry).handlerReturn);
    EXPECT_EQ("4/4", counters());
    EXPECT_EQ(0, host.modify(kTarget, {{LDAP_MOD_ADD, "objectclass", {"person"}}}, noEntry).handlerReturn);
    EXPECT_EQ("5/5", counters());
    // A replace keeping the class changes nothing: the entry before shows it.
    EXPECT_EQ(0, host.modify(kTarget, {{LDAP_MOD_REPLACE, "objectclass", {"person", "room"}}}, noEntry).handlerReturn);
    EXPECT_EQ("5/5", counters());
    EXPECT_EQ(0, host.remove(kTarget, noEntry).handlerReturn);
    EXPECT_EQ("4/4", counters());
}

// Modifies that touch no object class need no entry before: no search.
TEST_F(Capture, OtherModifiesReadNothingBefore) {
    host.setTracing(true);
    host.modify(kTarget, {{LDAP_MOD_REPLACE, "description", {"d"}}}, OpOptions{false, -1, true});
    for (auto& call : host.trace())
        EXPECT_EQ(std::string::npos, call.find("search")) << call;
}

// A failed operation reads its entry before as well; it is released all the
// same (the fixture checks), and nothing counts.
TEST_F(Capture, FailedOperationsReleaseWhatWasRead) {
    for (int code : {LDAP_INSUFFICIENT_ACCESS, LDAP_NOT_ALLOWED_ON_NONLEAF}) {
        OpOptions failed{false, code, true};
        EXPECT_EQ(0, host.remove(kTarget, failed).handlerReturn);
        EXPECT_EQ(0, host.modify(kTarget, {{LDAP_MOD_DELETE, "objectclass", {"person"}}}, failed).handlerReturn);
        EXPECT_EQ(0, host.rename(kTarget, "cn=y", kTop, failed).handlerReturn);
    }
    EXPECT_EQ("5/5", counters());
}

// When the search before the operation fails, the operation still goes on;
// the failure is logged and the entry counts as unknown.
TEST_F(Capture, FailedSearchBeforeTheOperation) {
    struct Case {
        const char* name;
        Fault fault;
        int code;
    } cases[] = {
        {"no_block", {Fault::SearchNull, -1, "(objectclass=*)"}, 20},
        {"result_unreadable", {Fault::GetSearchBlock, 15, "(objectclass=*)"}, 21},
        {"failed", {Fault::SearchResult, -1, "(objectclass=*)", LDAP_BUSY}, 22},
        {"entries_unreadable", {Fault::GetSearchBlock, 16, "(objectclass=*)"}, 23},
    };
    for (auto& c : cases) {
        host.put(makeEntry(kTarget, {{"objectclass", "person"}}));
        host.clearLog();
        host.addFault(c.fault);
        OpOutcome out = host.remove(kTarget, OpOptions{false, -1, true});
        host.clearFaults();
        EXPECT_EQ(0, out.resultCode) << c.name;
        EXPECT_FALSE(host.exists(kTarget)) << c.name;
        EXPECT_EQ(0, out.handlerReturn) << c.name;
        EXPECT_EQ(0, out.clientResults) << c.name;
        EXPECT_TRUE(host.logged("Internal error: " + std::to_string(c.code) + "\n", "utils")) << c.name;
        EXPECT_EQ("5/5", counters()) << c.name;
    }
}

// The subtree count of a move fails: the move goes on and counts nothing.
TEST_F(Capture, FailedCountBeforeAMove) {
    host.put(makeEntry("ou=other,o=t", {{"objectclass", "branch"}, {"entryCount", "0"}}));
    host.addFault({Fault::SearchResult, -1, "(objectclass=person)", LDAP_BUSY});
    OpOutcome out = host.rename(kTarget, "cn=x", "ou=other,o=t");
    EXPECT_EQ(0, out.resultCode);
    EXPECT_EQ(0, out.handlerReturn);
    EXPECT_TRUE(host.logged("Internal error: 22\n", "utils"));
    EXPECT_EQ("0", host.first("ou=other,o=t", "entryCount"));
}

// A host that answers the client before the handler: its failure result is
// in its own item, and the client has had its one answer.
TEST_F(Capture, HostThatAnswersFirst) {
    host.setAnswerFirst(true);
    for (int code : {LDAP_ALREADY_EXISTS, LDAP_INSUFFICIENT_ACCESS}) {
        EXPECT_EQ(0, host.add(makeEntry("cn=y,ou=low,ou=top,o=t", {{"objectclass", "person"}}), {false, code, false})
                         .handlerReturn);
        EXPECT_EQ(
            0,
            host.modify(kTarget, {{LDAP_MOD_DELETE, "objectclass", {"person"}}}, {false, code, false}).handlerReturn);
    }
    EXPECT_EQ("5/5", counters());

    host.setOperationArguments({"counterAttribute=entryCount", "counterObjectClass=branch"});
    OpOutcome out = host.add(makeEntry("cn=z,ou=low,ou=top,o=t", {{"objectclass", "person"}}));
    EXPECT_EQ(0, out.resultCode);
    EXPECT_EQ(-1, out.handlerReturn);
    EXPECT_EQ(0, out.clientResults);
    EXPECT_TRUE(host.logged("Internal error: 13\n", "utils"));
    EXPECT_TRUE(host.logged("POSTOP ADD result 1\n"));
}

// A counter entry gone by the time its update runs counts as none.
TEST_F(Capture, CounterEntryGoneBeforeItsUpdate) {
    struct Case {
        const char* name;
        Fault fault;
    } cases[] = {
        {"search_finds_no_entry", {Fault::SearchResult, -1, "objectclass=*", LDAP_NO_SUCH_OBJECT, 0, 1}},
        {"write_finds_no_entry", {Fault::ModifyResult, -1, "", LDAP_NO_SUCH_OBJECT, 0, 1}},
    };
    for (auto& c : cases) {
        host.put(makeEntry(kLow, {{"objectclass", "branch"}, {"entryCount", "5"}}));
        host.put(makeEntry(kTop, {{"objectclass", "branch"}, {"entryCount", "5"}}));
        host.put(makeEntry(kTarget, {{"objectclass", "person"}}));
        host.clearLog();
        host.addFault(c.fault);
        OpOutcome out = host.remove(kTarget);
        host.clearFaults();
        EXPECT_EQ(0, out.handlerReturn) << c.name;
        EXPECT_EQ(0, out.clientResults) << c.name;
        EXPECT_TRUE(host.logged(std::string("counter entry ") + kLow + " is gone, not updated\n")) << c.name;
        EXPECT_FALSE(host.logged("Internal error: 22\n", "utils")) << c.name;
        EXPECT_EQ("4", host.first(kTop, "entryCount")) << c.name;
    }
}

}  // namespace
