/*
 * Checks SysInfo, which joins the answers of system queries into an "osVersion" and a
 * "hardwarePlatform" text. One test compares it with uname on the real machine; another hands it
 * tableQuery, which answers from g_answers, so that combinations of failing queries can be tried.
 * The table is global because the query is a plain function, and it is filled before the SysInfo
 * that uses it is built. The last test calls qvSysinfo directly.
 */
#include "setup/util/SysInfo.h"

#include <gtest/gtest.h>
#include <sys/utsname.h>

#include <cstring>
#include <map>
#include <string>

namespace {

// Answers from a table; commands not in it fail as an unsupported query does.
std::map<int, std::string> g_answers;

// Returns the full size of the answer with its NUL, even when the buffer held less, so a caller
// can notice a cut. count must be at least 1.
long tableQuery(int command, char* buf, long count) {
    auto it = g_answers.find(command);
    if (it == g_answers.end())
        return -1;
    std::strncpy(buf, it->second.c_str(), static_cast<size_t>(count) - 1);
    // strncpy adds no NUL when the text fills the space it was given.
    buf[count - 1] = '\0';
    return static_cast<long>(it->second.size()) + 1;
}

TEST(SysInfo, RealMachineMatchesUname) {
    struct utsname u;
    ASSERT_EQ(uname(&u), 0);
    SysInfo info;
    EXPECT_EQ(std::string(info.get("osVersion")), std::string(u.sysname) + " " + u.release + " " + u.version);
    // Machine class first; the architecture always follows on Linux, the
    // platform name only where firmware or device tree names one.
    std::string hw = info.get("hardwarePlatform");
    // The blank belongs to the comparison: something has to follow the machine class.
    std::string head = std::string(u.machine) + " ";
    EXPECT_EQ(hw.compare(0, head.size(), head), 0) << hw;
    EXPECT_EQ(info.numName(), 2);
}

struct JoinCase {
    const char* name;
    std::map<int, std::string> answers;
    const char* os;
    const char* hw;
};

TEST(SysInfo, JoinsOnlyTheQueriesThatSucceed) {
    // The system name and the machine class are required: without them the text is "Unknown",
    // whatever else is answered. Any other part that is missing is left out with its blank, so
    // "Linux" and "#1" give "Linux #1".
    const JoinCase cases[] = {
        {"all",
         {{QV_SI_SYSNAME, "Unix"},
          {QV_SI_RELEASE, "5.8"},
          {QV_SI_VERSION, "Generic"},
          {QV_SI_MACHINE, "m64"},
          {QV_SI_ARCHITECTURE, "risc"},
          {QV_SI_PLATFORM, "Board-5"}},
         "Unix 5.8 Generic",
         "m64 risc Board-5"},
        // release and version are not asked for without a name
        {"no name", {{QV_SI_RELEASE, "5.8"}, {QV_SI_VERSION, "Generic"}, {QV_SI_MACHINE, "m64"}}, "Unknown", "m64"},
        {"no machine",
         {{QV_SI_SYSNAME, "Linux"}, {QV_SI_ARCHITECTURE, "x86_64"}, {QV_SI_PLATFORM, "Box"}},
         "Linux",
         "Unknown"},
        {"gaps",
         {{QV_SI_SYSNAME, "Linux"}, {QV_SI_VERSION, "#1"}, {QV_SI_MACHINE, "x86_64"}, {QV_SI_PLATFORM, "Box"}},
         "Linux #1",
         "x86_64 Box"},
        {"nothing", {}, "Unknown", "Unknown"},
    };
    for (const JoinCase& c : cases) {
        g_answers = c.answers;
        SysInfo info(tableQuery);
        EXPECT_STREQ(info.get("osVersion"), c.os) << c.name;
        EXPECT_STREQ(info.get("hardwarePlatform"), c.hw) << c.name;
    }
}

TEST(SysInfo, QueryTruncatesAndReportsFullSize) {
    struct utsname u;
    ASSERT_EQ(uname(&u), 0);
    // Room for three characters and the NUL: a release "5.8.1" would be stored as "5.8" and
    // reported as 6.
    char small[4];
    long need = qvSysinfo(QV_SI_RELEASE, small, sizeof small);
    EXPECT_EQ(need, static_cast<long>(std::strlen(u.release)) + 1);
    EXPECT_EQ(std::string(small), std::string(u.release).substr(0, 3));
    EXPECT_EQ(qvSysinfo(12345, small, sizeof small), -1);
}

}  // namespace
