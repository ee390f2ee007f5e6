// A million entries below a thousand counters, loaded offline: the check
// reports exactly the drifted counters with their true values, --fix mends
// them and a second check is clean.
#include "tests/branchtally-check/CheckRun.h"
#include "tests/support/ScratchDir.h"
#include "tests/support/SlapdSandbox.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>

namespace {

using btchecktest::Outcome;

// Streams a generated LDIF tree to a scratch file while collecting the drift lines a correct check
// has to print, then loads the file into a slapd server and runs the check tool against it three
// times. The expected lines come from the generator's own counts, not from the server. The order
// of the runs matters: the plain check needs the drift still in place, --fix then removes it, and
// the last check passes only if that repair held.
constexpr int kRegions = 10, kUnitsPerRegion = 99, kPersonsPerUnit = 1011;

// The drift lines use the tool's own wording and are sorted before they are returned. The entry
// total includes the root, the regions and the units, because the tool's summary line reports that
// sum.
struct Expected {
    std::vector<std::string> drift;
    long entries = 0;
};

// Writes the tree and returns the drift lines the check must print. Every
// fifth person is not counted, every seventh spells the class in capitals,
// every eleventh carries only a subclass (not counted). Unit counters are
// exact, one too high or missing in turn; region 0's value is no number.
Expected writeTree(const std::string& path) {
    Expected x;
    std::ofstream out(path);
    out << "dn: o=t\nobjectClass: organization\no: t\n\n";
    ++x.entries;
    for (int r = 0; r < kRegions; ++r) {
        std::string region = "ou=r" + std::to_string(r) + ",o=t";
        // The units' text is held back because the region's record goes first in the file, yet its
        // count is known only once its units are built. The persons are held back from their
        // unit's record for the same reason.
        std::string units;
        long regionCount = 0;
        for (int u = 0; u < kUnitsPerRegion; ++u) {
            std::string unit = "ou=u" + std::to_string(u) + "," + region;
            std::string persons;
            long count = 0;
            for (int p = 0; p < kPersonsPerUnit; ++p) {
                persons += "dn: cn=p" + std::to_string(p) + "," + unit + "\nobjectClass: person\n";
                // This test comes before the one for multiples of five, so p = 25 gets the
                // subclass. Of the 1011 persons 92 take this branch and 185 more are skipped as
                // multiples of five, which leaves a count of 734 in every unit.
                if (p % 11 == 3)
                    persons += "objectClass: qvCheckedSub\n";
                else if (p % 5 != 0) {
                    persons += p % 7 == 1 ? "objectClass: QVCHECKED\n" : "objectClass: qvChecked\n";
                    ++count;
                }
                persons += "cn: p" + std::to_string(p) + "\nsn: s\n\n";
            }
            // 99 is a multiple of 3, so this equals u % 3 and every region has 33 units of each
            // kind. Kind 1 stores 735 where 734 is true.
            int kind = (r * kUnitsPerRegion + u) % 3;
            units += "dn: " + unit + "\nobjectClass: organizationalUnit\nobjectClass: qvCheckBranch\nou: u" +
                     std::to_string(u) + "\n";
            if (kind == 0)
                units += "qvCheckCount: " + std::to_string(count) + "\n";
            if (kind == 1) {
                units += "qvCheckCount: " + std::to_string(count + 1) + "\n";
                x.drift.push_back(unit + ": stored " + std::to_string(count + 1) + ", true " + std::to_string(count));
            }
            if (kind == 2)
                x.drift.push_back(unit + ": stored (none), true " + std::to_string(count));
            units += "\n" + persons;
            regionCount += count;
            x.entries += 1 + kPersonsPerUnit;
        }
        out << "dn: " << region << "\nobjectClass: organizationalUnit\nobjectClass: qvCheckBranch\nou: r" << r << "\n"
            << "qvCheckCount: " << (r == 0 ? "abc" : std::to_string(regionCount)) << "\n\n"
            << units;
        ++x.entries;
        if (r == 0)
            x.drift.push_back(region + ": stored \"abc\", true " + std::to_string(regionCount));
    }
    std::sort(x.drift.begin(), x.drift.end());
    return x;
}

TEST(CheckLarge, MillionEntriesBelowAThousandCounters) {
    qvtest::ScratchDir scratch("btcheck-large");
    const std::string dir = scratch.path();
    ASSERT_FALSE(dir.empty());
    Expected want = writeTree(dir + "/tree.ldif");
    // The sizes give 1 + 10 * (1 + 99 * 1012) = 1001891 entries; lowering any of the three
    // constants would drop the tree below a million.
    ASSERT_GE(want.entries, 1000000);

    qvtest::SlapdOptions o;
    o.rootDN = "cn=admin,o=t";
    o.rootPassword = "large-secret";
    o.schema(std::string(QV_SOURCE_DIR) + "/tests/branchtally-check/slapd/branchtally-check-test.schema");
    o.database("o=t")
        .configLine("maxsize 8589934592")
        .configLine("index objectClass eq")
        .configLine(std::string("plugin postoperation ") + BRANCHTALLY_SLAPD_PATH +
                    " QVSubtreeEntryCounterPostOp_Init counterAttribute=qvCheckCount counterObjectClass=qvCheckBranch "
                    "requiredObjectClass=qvChecked journal=off")  // drift loaded offline on purpose
        .ldifFile(dir + "/tree.ldif");
    qvtest::SlapdServer server(o);
    std::string why;
    ASSERT_TRUE(server.start(&why)) << why;
    std::remove((dir + "/tree.ldif").c_str());

    std::vector<std::string> args = {"-H",
                                     server.url(),
                                     "-b",
                                     "o=t",
                                     "-D",
                                     "cn=admin,o=t",
                                     "-w",
                                     "large-secret",
                                     "counterAttribute=qvCheckCount",
                                     "counterObjectClass=qvCheckBranch",
                                     "requiredObjectClass=qvChecked"};
    Outcome check = btchecktest::runCheck(args);
    EXPECT_EQ(1, check.status) << check.err;
    std::vector<std::string> got = btchecktest::lines(check.out);
    // Taking the last line of an empty vector is undefined, so a run without output has to end the
    // test here.
    ASSERT_FALSE(got.empty());
    std::string summary = got.back();
    got.pop_back();
    // Both sides are sorted, so the order in which the tool reports counters is not part of the
    // test.
    std::sort(got.begin(), got.end());
    EXPECT_EQ(want.drift, got);
    // Works out to 1000 counters, 1001891 entries and 661 drifted: 66 units in each of the 10
    // regions, plus region 0.
    EXPECT_EQ(std::to_string(kRegions * (kUnitsPerRegion + 1)) + " counters checked over " +
                  std::to_string(want.entries) + " entries, " + std::to_string(want.drift.size()) + " drifted",
              summary);

    std::vector<std::string> fixArgs = {"--fix", "--settle", "0.5"};
    fixArgs.insert(fixArgs.end(), args.begin(), args.end());
    Outcome fix = btchecktest::runCheck(fixArgs);
    EXPECT_EQ(0, fix.status) << fix.err;
    // The newline in the searched text matters: a summary that went on with counters still
    // drifting would not match.
    EXPECT_NE(std::string::npos, fix.out.find(std::to_string(want.drift.size()) + " drifted, " +
                                              std::to_string(want.drift.size()) + " repaired\n"))
        << fix.out.substr(fix.out.size() > 2000 ? fix.out.size() - 2000 : 0);

    Outcome again = btchecktest::runCheck(args);
    EXPECT_EQ(0, again.status) << again.out << again.err;
    server.stop();
}

}  // namespace
