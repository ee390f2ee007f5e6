// Failing server calls: each reaches its internal error code, its log line
// and, where the handler answers, the client result.
#include "tests/plugins/branchtally/host/ConformingHost.h"

#include <gtest/gtest.h>

#include <string>

using namespace qvhost;

namespace {

// Each test loads the plug-in into a Host, makes a chosen server call fail, runs an add, delete or
// modify on an entry below a counter, and compares the log, the handler's return value, the client
// result and the counters. The fixture builds the tree, the table supplies the fault and the
// expected outcome, and ReportTheirCode joins the two. Faults are armed only after the tree is in
// place, so that they strike the operation under test and not its preparation. A replace that
// lists the counted class has its own test at the end, because the table's replace drops that
// class.
const char* kTop = "ou=top,o=t";
const char* kLow = "ou=low,ou=top,o=t";
const char* kTarget = "cn=x,ou=low,ou=top,o=t";

// ModifyAdd gives a device the class person, so it counts up like Add. ModifyReplace turns a
// person into a device, so it counts down like Delete.
enum Op { Add, Delete, ModifyAdd, ModifyReplace };

struct FaultCase {
    const char* name;
    Op op;
    std::vector<Fault> faults;
    int code;            // internal error logged
    // Independent of the logged code and of the client result: the failed class searches log a
    // code and still return 0, and operation_result_modify returns -1 without answering the
    // client.
    bool fails;          // handler returns -1
    bool answersClient;  // result code 1 sent
    // Expected values after the operation, written as "top/low". Both counters start at 5, so 6
    // shows a counted add, 4 a counted delete, and 5 a counter that was not changed.
    const char* counters;
};

// GoogleTest finds this function through the parameter's namespace and prints the case name
// instead of the raw bytes of the struct.
void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

class Faults : public ::testing::TestWithParam<FaultCase> {
protected:
    void SetUp() override {
        ASSERT_EQ(0, host.load(BRANCHTALLY_PATH, {"counterAttribute=entryCount", "counterObjectClass=branch",
                                                  "requiredObjectClass=person"}));
        // The calls of the handlers before an operation are not counted here.
        host.setPreHandlers(false);
        // The suffix lacks the class branch, so it is no counter, and only the two entries below
        // it can change.
        host.put(makeEntry("o=t", {{"objectclass", "organization"}}));
        host.put(makeEntry(kTop, {{"objectclass", "branch"}, {"entryCount", "5"}}));
        host.put(makeEntry(kLow, {{"objectclass", "branch"}, {"entryCount", "5"}}));
    }
    // GoogleTest builds a new fixture for each case, so log lines, faults and counters never carry
    // over from one case to the next.
    Host host;
};

TEST_P(Faults, ReportTheirCode) {
    const FaultCase& c = GetParam();
    if (c.op != Add)
        host.put(makeEntry(kTarget, {{"objectclass", "person"}}));
    // The class person must be absent beforehand, or adding it would be no change to count. This
    // second put therefore sets the same entry up as a device.
    if (c.op == ModifyAdd)
        host.put(makeEntry(kTarget, {{"objectclass", "device"}}));
    for (auto& f : c.faults)
        host.addFault(f);
    OpOutcome out;
    switch (c.op) {
    case Add:
        out = host.add(makeEntry(kTarget, {{"objectclass", "person"}}));
        break;
    case Delete:
        out = host.remove(kTarget);
        break;
    case ModifyAdd:
        out = host.modify(kTarget, {{LDAP_MOD_ADD, "objectclass", {"person"}}});
        break;
    case ModifyReplace:
        out = host.modify(kTarget, {{LDAP_MOD_REPLACE, "objectclass", {"device"}}});
        break;
    }
    host.clearFaults();
    // The modelled operation itself succeeds even though its handler fails afterwards. If it had
    // been refused, the checks below would say nothing about the handler.
    ASSERT_EQ(0, out.resultCode);
    EXPECT_TRUE(host.logged("Internal error: " + std::to_string(c.code) + "\n", "utils")) << c.name;
    EXPECT_EQ(c.fails ? -1 : 0, out.handlerReturn) << c.name;
    if (c.answersClient) {
        EXPECT_EQ(1, out.clientResults) << c.name;
        EXPECT_EQ(1, out.sentCode);
        EXPECT_EQ("Unable to update counter for specified entries", out.sentText);
        // The log names the direction of the count, not the LDAP operation: a replace that drops
        // person is reported as DELETE, and a modify that adds it as ADD.
        const char* kind = (c.op == Delete || c.op == ModifyReplace) ? "DELETE" : "ADD";
        EXPECT_TRUE(host.logged(std::string("POSTOP ") + kind + " result 1\n")) << c.name;
    } else {
        EXPECT_EQ(0, out.clientResults) << c.name;
    }
    // Joined in the order top, then low, to match the counters field. Checking both shows a
    // partial update, which the code and the return value alone would not reveal.
    EXPECT_EQ(c.counters, host.first(kTop, "entryCount") + "/" + host.first(kLow, "entryCount")) << c.name;
}

const char* kUpdateFilter = "objectclass=*";
// The filter text is what aims a fault at one of the two searches. It has to agree with the
// counterObjectClass=branch given in SetUp, or the class search faults would no longer match.
const char* kClassFilter = "objectclass=branch";

// The last two numbers of a fault are how many matching calls pass first and how many then fail.
// With 0 and 1 on an add, the first write fails and low stays 5, then top becomes 6, giving "6/5".
// With 1 and 1 on a delete, low drops to 4 and top stays 5, giving "5/4". So the lower counter is
// written first, and a failed write does not stop the next one.
INSTANTIATE_TEST_SUITE_P(
    Codes, Faults,
    ::testing::Values(
        FaultCase{"argument_count", Add, {{Fault::GetOperation, 7}}, 10, true, true, "5/5"},
        FaultCase{"argument_vector", Delete, {{Fault::GetOperation, 6}}, 11, true, true, "5/5"},
        FaultCase{"update_search_null", Add, {{Fault::SearchNull, -1, kUpdateFilter}}, 20, true, true, "5/5"},
        FaultCase{"update_search_result_unreadable",
                  Delete,
                  {{Fault::GetSearchBlock, 15, kUpdateFilter}},
                  21,
                  true,
                  true,
                  "5/5"},
        FaultCase{
            "update_search_failed", Add, {{Fault::SearchResult, -1, kUpdateFilter, LDAP_BUSY}}, 22, true, true, "5/5"},
        FaultCase{"update_search_entries_unreadable",
                  Add,
                  {{Fault::GetSearchBlock, 16, kUpdateFilter}},
                  23,
                  true,
                  true,
                  "5/5"},
        FaultCase{
            "class_search_null_is_no_counter", Add, {{Fault::SearchNull, -1, kClassFilter}}, 20, false, false, "5/5"},
        FaultCase{"class_search_failed_is_no_counter",
                  Add,
                  {{Fault::SearchResult, -1, kClassFilter, 32}},
                  22,
                  false,
                  false,
                  "5/5"},
        FaultCase{"class_search_result_unreadable_still_counts",
                  Add,
                  {{Fault::GetSearchBlock, 15, kClassFilter}},
                  21,
                  false,
                  false,
                  "6/6"},
        FaultCase{"class_search_entries_unreadable_is_no_counter",
                  Add,
                  {{Fault::GetSearchBlock, 16, kClassFilter}},
                  23,
                  false,
                  false,
                  "5/5"},
        // The write went through; only its result could not be read.
        FaultCase{"modify_result_unreadable", Add, {{Fault::GetModifyBlock, 15}}, 33, true, true, "6/6"},
        FaultCase{"modify_returns_no_block", Delete, {{Fault::ModifyNull}}, 33, true, true, "5/5"},
        FaultCase{"modify_failed", Add, {{Fault::ModifyResult, -1, "", 50}}, 34, true, true, "5/5"},
        FaultCase{
            "first_update_fails_later_succeeds", Add, {{Fault::ModifyResult, -1, "", 50, 0, 1}}, 34, true, true, "6/5"},
        FaultCase{"last_update_fails", Delete, {{Fault::ModifyResult, -1, "", 50, 1, 1}}, 34, true, true, "5/4"},
        FaultCase{"operation_result_add", Add, {{Fault::GetOperation, 9}}, 50, true, true, "5/5"},
        FaultCase{"operation_result_modify", ModifyAdd, {{Fault::GetOperation, 9}}, 50, true, false, "5/5"},
        FaultCase{"replicated_flag", Delete, {{Fault::GetOperation, 142}}, 51, true, true, "5/5"},
        FaultCase{"replicated_flag_modify", ModifyAdd, {{Fault::GetOperation, 142}}, 51, true, false, "5/5"},
        FaultCase{"target_dn", Add, {{Fault::GetOperation, 50}}, 52, true, true, "5/5"},
        FaultCase{"added_entry", Add, {{Fault::GetOperation, 60}}, 52, true, true, "5/5"},
        FaultCase{"pre_operation_entry_delete", Delete, {{Fault::GetOperation, 52}}, 53, true, true, "5/5"},
        FaultCase{"modification_list", ModifyAdd, {{Fault::GetOperation, 90}}, 61, true, false, "5/5"},
        FaultCase{"pre_operation_entry_modify", ModifyReplace, {{Fault::GetOperation, 52}}, 62, true, false, "5/5"},
        // The modify handler's own prologue passes; the one in the common step fails.
        FaultCase{"prologue_inside_modify", ModifyAdd, {{Fault::GetOperation, 50, "", 0, 1}}, 52, true, true, "5/5"}),
    [](const ::testing::TestParamInfo<FaultCase>& i) { return std::string(i.param.name); });

// Here the new value list contains person, so only the old entry could tell whether the class was
// gained or already present. With that entry unreadable the handler logs 62, returns -1 without a
// client result, and leaves the counter at 5.
TEST(FaultsReplace, PreOperationEntryUnreadableForReplaceListingTheClass) {
    Host host;
    ASSERT_EQ(0, host.load(BRANCHTALLY_PATH,
                           {"counterAttribute=entryCount", "counterObjectClass=branch", "requiredObjectClass=person"}));
    host.put(makeEntry("o=t", {{"objectclass", "branch"}, {"entryCount", "5"}}));
    host.put(makeEntry("cn=x,o=t", {{"objectclass", "device"}}));
    host.addFault({Fault::GetOperation, 52});
    OpOutcome out = host.modify("cn=x,o=t", {{LDAP_MOD_REPLACE, "objectclass", {"person"}}});
    EXPECT_EQ(-1, out.handlerReturn);
    EXPECT_EQ(0, out.clientResults);
    EXPECT_TRUE(host.logged("Internal error: 62\n", "utils"));
    EXPECT_EQ("5", host.first("o=t", "entryCount"));
}

}  // namespace
