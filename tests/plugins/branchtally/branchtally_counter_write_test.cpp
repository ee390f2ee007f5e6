// The counter write deletes the value it read and adds the new one, so that a
// write made by anyone in between is not lost.
#include "tests/plugins/branchtally/host/ConformingHost.h"

#include <gtest/gtest.h>

#include <string>

using namespace qvhost;

namespace {

const char* kLow = "ou=low,o=t";
const char* kTarget = "cn=x,ou=low,o=t";

class CounterWrite : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(0, host.load(BRANCHTALLY_PATH, {"counterAttribute=entryCount", "counterObjectClass=branch",
                                                  "requiredObjectClass=person"}));
        host.setSingleValued("entryCount");
        host.put(makeEntry("o=t", {{"objectclass", "organization"}}));
    }
    void setCounter(const char* value) {
        Entry e = makeEntry(kLow, {{"objectclass", "branch"}});
        if (value != nullptr)
            e.attrs.push_back(slapi_attr{"entryCount", {slapi_value{value}}});
        host.put(e);
    }
    Host host;
};

TEST_F(CounterWrite, AWriteInBetweenIsKept) {
    struct Case {
        const char* stored;    // null: no counter attribute
        const char* repaired;  // written by someone else between read and write
        const char* expected;
    } cases[] = {
        {"5", "40", "41"},      // the value changed
        {"5", nullptr, "1"},    // the attribute was removed
        {nullptr, "40", "41"},  // the attribute appeared
    };
    for (auto& c : cases) {
        setCounter(c.stored);
        host.beforeNextInternalModify([&] { setCounter(c.repaired); });
        OpOutcome out = host.add(makeEntry(kTarget, {{"objectclass", "person"}}));
        EXPECT_EQ(0, out.handlerReturn);
        EXPECT_EQ(c.expected, host.first(kLow, "entryCount"))
            << (c.stored ? c.stored : "-") << " -> " << (c.repaired ? c.repaired : "-");
        Entry low;
        ASSERT_TRUE(host.get(kLow, &low));
        EXPECT_EQ(1u, values(low, "entryCount").size());
        host.remove(kTarget);
        host.clearLog();
    }
}

TEST_F(CounterWrite, ChangedValueIsRetriedABoundedNumberOfTimes) {
    setCounter("5");
    host.addFault({Fault::ModifyResult, -1, "", LDAP_NO_SUCH_ATTRIBUTE, 0, 3});
    EXPECT_EQ(0, host.add(makeEntry(kTarget, {{"objectclass", "person"}})).handlerReturn);
    EXPECT_EQ("6", host.first(kLow, "entryCount"));

    host.clearFaults();
    host.addFault({Fault::ModifyResult, -1, "", LDAP_NO_SUCH_ATTRIBUTE});
    host.setTracing(true);
    OpOutcome out = host.add(makeEntry("cn=y,ou=low,o=t", {{"objectclass", "person"}}));
    EXPECT_EQ(-1, out.handlerReturn);
    EXPECT_EQ(1, out.clientResults);
    EXPECT_TRUE(host.logged("Internal error: 34\n", "utils"));
    EXPECT_EQ("6", host.first(kLow, "entryCount"));
    int writes = 0;
    for (auto& call : host.trace())
        writes += call == "modify";
    EXPECT_EQ(8, writes);
}

// What is sent: delete of the value read and add of the new one; an add when
// the attribute is missing; a replace over a value that is no number.
TEST_F(CounterWrite, WriteFormFollowsTheStoredValue) {
    struct Case {
        const char* stored;
        const char* expected;
    } cases[] = {{"7", "8"}, {nullptr, "1"}, {"seven", "1"}, {"  12x", "13"}};
    for (auto& c : cases) {
        setCounter(c.stored);
        // A refused delete of the value read would leave it unchanged.
        EXPECT_EQ(0, host.add(makeEntry(kTarget, {{"objectclass", "person"}})).handlerReturn) << c.expected;
        EXPECT_EQ(c.expected, host.first(kLow, "entryCount"));
        host.setPreHandlers(false);
        host.remove(kTarget, OpOptions{false, -1, true});
        host.setPreHandlers(true);
    }
}

}  // namespace
