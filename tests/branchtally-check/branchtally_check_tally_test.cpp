// Counting by the plug-in's rules, on names and classes given directly.
#include "branchtally-check/Tally.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

using btcheck::Counter;
using btcheck::Tally;

Counter counter(const std::string& dn) {
    Counter c;
    c.dn = dn;
    return c;
}

// In plain DN text the escape cases read cn=a\,b and cn=a\2Cb, where the comma belongs to the
// value, and cn=a\\, where the backslash is itself escaped and the comma after it splits. A space
// after a splitting comma is skipped at the start of an ancestor but kept inside one, so "ou=b,
// o=t" also yields "o=t". A trailing comma yields no empty ancestor.
TEST(CheckTally, AncestorsSplitAtUnescapedCommasOnly) {
    const struct {
        const char* dn;
        std::vector<std::string> ancestors;
    } cases[] = {
        {"o=t", {}},
        {"cn=a,ou=b,o=t", {"ou=b,o=t", "o=t"}},
        {"cn=a\\,b,o=t", {"o=t"}},
        {"cn=a\\2Cb,o=t", {"o=t"}},
        {"cn=a\\\\,o=t", {"o=t"}},
        {"cn=x+sn=y,ou=b, o=t", {"ou=b, o=t", "o=t"}},
        {"cn=trailing,", {}},
    };
    for (const auto& c : cases) {
        std::vector<size_t> offsets;
        btcheck::ancestorOffsets(c.dn, &offsets);
        std::vector<std::string> got;
        // Each offset marks where an ancestor begins, and an ancestor runs to the end of the DN,
        // so substr needs no length.
        for (size_t o : offsets)
            got.push_back(std::string(c.dn).substr(o));
        EXPECT_EQ(c.ancestors, got) << c.dn;
    }
}

TEST(CheckTally, CountsBelowEveryCounterAncestorNeverItself) {
    Tally t("qvChecked");
    t.addCounter(counter("o=t"));
    t.addCounter(counter("ou=a,o=t"));
    // Written in other case than the lookups and entries below, so names have to match without
    // regard to case.
    t.addCounter(counter("OU=B,ou=a,o=t"));
    EXPECT_FALSE(t.addCounter(counter("ou=a,o=t")));  // seen twice, kept once
    const std::vector<std::string_view> counted = {"top", "QVCHECKED"};
    EXPECT_TRUE(t.addEntry("ou=b,ou=a,o=t", counted, ""));  // counter and counted: raises its ancestors only
    // A server that repeats itself: the counter entry met again counts once.
    EXPECT_FALSE(t.addEntry("OU=b,ou=a,o=t", counted, ""));
    t.addEntry("cn=1,ou=b,ou=a,o=t", {"qvchecked"}, "");
    // Class names must match whole: a longer name or one cut short does not count.
    t.addEntry("cn=2,ou=b,ou=a,o=t", {"qvCheckedSub", "qvChecke", "qvCheckedX"}, "");
    t.addEntry("cn=3,ou=plain,o=t", {"qvChecked"}, "");
    t.addEntry("o=t", {"qvChecked"}, "");  // nothing above it is counted here
    ASSERT_EQ(3u, t.counters().size());
    // Raised by ou=b, cn=1 and cn=3. The next counter gets ou=b and cn=1, the deepest cn=1 alone.
    EXPECT_EQ(3u, t.find("o=t")->count);
    EXPECT_EQ(2u, t.find("ou=a,o=t")->count);
    EXPECT_EQ(1u, t.find("ou=b,ou=a,o=t")->count);
    EXPECT_EQ(nullptr, t.find("ou=plain,o=t"));
    // cn=2 is seen though not counted, while the repeated OU=b is left out: ou=b, cn=1, cn=2, cn=3
    // and o=t.
    EXPECT_EQ(5u, t.entriesSeen());
}

TEST(CheckTally, FingerprintFollowsNamesAndStamps) {
    // The count is 2 for each call, so a differing fingerprint shows a change that the count
    // hides.
    auto mark = [](const char* dn, const char* csn) {
        Tally t("c");
        t.addCounter(counter("o=t"));
        t.addEntry(dn, {"c"}, csn);
        t.addEntry("cn=other,o=t", {"c"}, "2");
        return t.find("o=t")->fingerprint;
    };
    EXPECT_EQ(mark("cn=a,o=t", "1"), mark("cn=a,o=t", "1"));
    EXPECT_NE(mark("cn=a,o=t", "1"), mark("cn=a,o=t", "3"));
    EXPECT_NE(mark("cn=a,o=t", "1"), mark("cn=b,o=t", "1"));
}

TEST(CheckTally, ValuesAsThePluginWritesThem) {
    EXPECT_EQ(0, btcheck::trueValue(0));
    // Totals beyond the int range stop at INT_MAX instead of wrapping.
    EXPECT_EQ(INT_MAX, btcheck::trueValue(static_cast<uint64_t>(INT_MAX) + 5));
    for (const char* good : {"0", "7", "-3", "2147483647"})
        EXPECT_TRUE(btcheck::isPluginDecimal(good)) << good;
    for (const char* bad : {"", "-", "-0", "05", "+5", " 5", "5 ", "abc", "1e3", "12345678901"})
        EXPECT_FALSE(btcheck::isPluginDecimal(bad)) << bad;
    EXPECT_TRUE(btcheck::storedIsExact({"4"}, 4));
    EXPECT_TRUE(btcheck::storedIsExact({}, 0));  // the plug-in reads a missing counter as 0
    EXPECT_FALSE(btcheck::storedIsExact({}, 1));
    // Two values are inexact even when both are right, and so is a right number with a leading
    // zero.
    EXPECT_FALSE(btcheck::storedIsExact({"4", "4"}, 4));
    EXPECT_FALSE(btcheck::storedIsExact({"04"}, 4));
}

}  // namespace
