// The LDIF repair records and the drift lines.
#include "branchtally-check/Output.h"

#include <gtest/gtest.h>

namespace {

// Builds counters by hand and compares the tool's text for them byte for byte, without a server.
// This helper sets only the name and the stored values, where an empty list stands for a counter
// without its attribute; the true count is passed separately to the formatting calls.
btcheck::Counter counter(const std::string& dn, std::vector<std::string> stored) {
    btcheck::Counter c;
    c.dn = dn;
    c.stored = std::move(stored);
    return c;
}

TEST(CheckOutput, RecordsAreCompareAndSetWhereTheValueAllowsIt) {
    // Deleting the exact old values before adding the new one makes the server refuse the change
    // if the counter has moved meanwhile. The value with a line break gets a plain replace, which
    // does not depend on the old value.
    const struct {
        btcheck::Counter c;
        const char* record;
    } cases[] = {
        {counter("ou=a,o=t", {"5"}),
         "# stored 5, true 2\ndn: ou=a,o=t\nchangetype: modify\ndelete: n\nn: 5\n-\nadd: n\nn: 2\n-\n\n"},
        {counter("ou=a,o=t", {"1", "3"}),
         "# stored 1 3, true 2\ndn: ou=a,o=t\nchangetype: modify\ndelete: n\nn: 1\nn: 3\n-\nadd: n\nn: 2\n-\n\n"},
        {counter("ou=a,o=t", {}), "# stored (none), true 2\ndn: ou=a,o=t\nchangetype: modify\nadd: n\nn: 2\n-\n\n"},
        {counter("ou=a,o=t", {"a\nb"}),
         "# stored \"a\\x0ab\", true 2\ndn: ou=a,o=t\nchangetype: modify\nreplace: n\nn: 2\n-\n\n"},
        // Names that are no safe LDIF text go in Base64.
        {counter("ou=\xc3\xa9t\xc3\xa9,o=t", {}),
         "# stored (none), true 2\ndn:: b3U9w6l0w6ksbz10\nchangetype: modify\nadd: n\nn: 2\n-\n\n"},
        {counter(" ou=a", {}), "# stored (none), true 2\ndn:: IG91PWE=\nchangetype: modify\nadd: n\nn: 2\n-\n\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.record, btcheck::ldifRecord(c.c, "n", 2));
}

TEST(CheckOutput, DriftLinesAndSummary) {
    EXPECT_EQ("ou=a,o=t: stored \"abc\", true 3", btcheck::driftLine(counter("ou=a,o=t", {"abc"}), 3));
    EXPECT_EQ("ou=a,o=t: stored (none), true 0", btcheck::driftLine(counter("ou=a,o=t", {}), 0));
    btcheck::Summary s;
    s.counters = 3;
    s.entries = 10;
    s.drifted = 2;
    EXPECT_EQ("3 counters checked over 10 entries, 2 drifted", btcheck::summaryLine(s));
    // Only a repair run adds the last two figures; here the 2 drifted split into 1 repaired and 1
    // still drifting.
    s.fixed = true;
    s.repaired = 1;
    s.unrepaired = 1;
    EXPECT_EQ("3 counters checked over 10 entries, 2 drifted, 1 repaired, 1 still drifting", btcheck::summaryLine(s));
}

}  // namespace
