/*
 * Checks how answer files with sections are read and written through the setupGetInf and
 * setupWriteInf calls. The fixture writes the same small answer file into a new temporary
 * directory for each test, so a test may change it without affecting the others. Returned strings
 * go through take, which copies the text, frees the original and turns a null result into
 * "(null)", so a missing value can be compared like any other text.
 */
#include "setup/util/InfFile.h"
#include "setup/util/SetupMemory.h"

#include "tests/setup/util/util_testdir.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using utiltest::readFile;
using utiltest::take;
using utiltest::TempDir;
using utiltest::writeFile;

// The two keys ahead of the first header and the one under "[General]" belong to the same top
// level. The blank after "=" is not part of a value: "ServerPort= 1389" reads as "1389".
const char* const kAnswers = "# install answers\n"
                             "FullMachineName= top.example.com\n"
                             "Port= 111\n"
                             "[General]\n"
                             "Components= slapd\n"
                             "[slapd]\n"
                             "ServerPort= 1389\n"
                             "ServerIdentifier= one\n";

class InfFile : public ::testing::Test {
protected:
    void SetUp() override { writeFile(path, kAnswers); }
    // Must stay ahead of path, whose initializer uses it: members are built in the order of their
    // declaration.
    TempDir dir;
    std::string path = dir / "install.inf";
};

TEST_F(InfFile, GetString) {
    struct Case {
        const char* section;
        const char* key;
        const char* dflt;
        const char* expected;
    };
    // Section names match in any case ("SLAPD" finds "[slapd]"), but a string read reaches the top
    // level only under the exact spelling "General". With a null default, a value that is not
    // found comes back as null.
    const Case cases[] = {
        {"General", "FullMachineName", nullptr, "top.example.com"},
        {"General", "Components", nullptr, "slapd"},  // "[General]" is the top level too
        {"slapd", "ServerPort", nullptr, "1389"},
        {"SLAPD", "ServerIdentifier", nullptr, "one"},
        {"general", "Port", "d", "d"},  // names a section, and none can be called so
        {"slapd", "Missing", "fallback", "fallback"},
        {"nosuch", "ServerPort", "fallback", "fallback"},
        {"nosuch", "ServerPort", nullptr, "(null)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, take(setupGetInfString(c.section, c.key, c.dflt, path.c_str())))
            << c.section << "/" << c.key;
}

TEST_F(InfFile, GetInt) {
    EXPECT_EQ(1389, setupGetInfInt("slapd", "ServerPort", -1, path.c_str()));
    EXPECT_EQ(111, setupGetInfInt("general", "Port", -1, path.c_str())) << "any case names the top level";
    EXPECT_EQ(111, setupGetInfInt("GENERAL", "Port", -1, path.c_str()));
    // Text that is no number gives 0; the default is for a value that is missing.
    EXPECT_EQ(0, setupGetInfInt("slapd", "ServerIdentifier", -1, path.c_str()));
    EXPECT_EQ(-5, setupGetInfInt("slapd", "Missing", -5, path.c_str()));
}

TEST_F(InfFile, MissingOrEmptyFileGivesDefault) {
    writeFile(dir / "empty.inf", "");
    for (std::string p : {dir / "empty.inf", dir / "none.inf"}) {
        EXPECT_EQ("d", take(setupGetInfString("General", "Port", "d", p.c_str())));
        EXPECT_EQ(7, setupGetInfInt("General", "Port", 7, p.c_str()));
    }
}

TEST_F(InfFile, WriteCreatesFileAndSections) {
    std::string fresh = dir / "new.inf";
    EXPECT_TRUE(setupWriteInfString("General", "FullMachineName", "h.example.com", fresh.c_str()));
    // Written first so that the next write meets an existing key: it must replace the line,
    // leaving 389 and no trace of -389.
    EXPECT_TRUE(setupWriteInfInt("slapd", "ServerPort", -389, fresh.c_str()));
    EXPECT_TRUE(setupWriteInfString("slapd", "ServerPort", "389", fresh.c_str()));
    EXPECT_EQ("h.example.com", take(setupGetInfString("General", "FullMachineName", nullptr, fresh.c_str())));
    EXPECT_EQ(389, setupGetInfInt("slapd", "ServerPort", 0, fresh.c_str()));
    // Format 1: name, "=", three blanks, value.
    const std::string text = readFile(fresh);
    EXPECT_NE(std::string::npos, text.find("FullMachineName=   h.example.com\n")) << text;
    EXPECT_NE(std::string::npos, text.find("[slapd]\nServerPort=   389\n")) << text;
    EXPECT_EQ(std::string::npos, text.find("-389")) << text;
}

TEST_F(InfFile, WriteKeepsTheRest) {
    // For a write, as for GetInt, "GENERAL" names the top level, so this replaces Port= 111
    // instead of starting a new section.
    ASSERT_TRUE(setupWriteInfInt("GENERAL", "Port", 333, path.c_str()));
    EXPECT_EQ(333, setupGetInfInt("General", "Port", 0, path.c_str()));
    EXPECT_EQ("top.example.com", take(setupGetInfString("General", "FullMachineName", nullptr, path.c_str())));
    EXPECT_EQ("one", take(setupGetInfString("slapd", "ServerIdentifier", nullptr, path.c_str())));
}

TEST_F(InfFile, WriteFailureIsReported) {
    EXPECT_FALSE(setupWriteInfString("General", "k", "v", (dir / "none/x.inf").c_str()));
    // A null value is refused even though the file itself could be written.
    EXPECT_FALSE(setupWriteInfString("General", "k", nullptr, path.c_str()));
    EXPECT_EQ(kAnswers, readFile(path)) << "a refused write leaves the file";
}

}  // namespace
