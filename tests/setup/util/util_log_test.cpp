/*
 * Checks the install log, both through the shared object _setupLog, which setupSetLogFile opens
 * and setupLogMessage writes to, and through InstallLog objects that a test creates itself. The
 * name of the open log is kept in the static InstallLog::_logFile, so objects affect one another:
 * while one log is open a second cannot be opened. Tests write messages, read the file back and
 * match its lines against patterns. Opening a log adds an empty line, so the first message is then
 * at index 1.
 */
#include "setup/util/InstallLog.h"

#include "setup/topology/TopologyConstants.h"
#include "tests/setup/util/util_testdir.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

namespace {

using utiltest::readFile;
using utiltest::TempDir;

// Six two-digit groups in brackets, then " - ". Only the shape is checked, because the time
// differs from run to run.
const char* const kStamp = R"(\[\d\d/\d\d/\d\d:\d\d:\d\d:\d\d\] - )";

// Keeps empty lines but adds none for a final newline: "\na\n" gives "" and "a", and an unfinished
// last line counts too. The tests rely on this when they count lines.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    size_t b = 0;
    while (b < text.size()) {
        size_t e = text.find('\n', b);
        if (e == std::string::npos)
            e = text.size();
        lines.push_back(text.substr(b, e - b));
        b = e + 1;
    }
    return lines;
}

// Every test starts with no shared log and no open log file.
class LogTest : public ::testing::Test {
protected:
    // Deleting null does nothing, so tests that never opened a shared log need no special case.
    // The pointer has to be cleared, or the next test in the same process would use a deleted
    // object.
    void TearDown() override {
        delete _setupLog;
        _setupLog = nullptr;
    }
    TempDir dir;
};

TEST_F(LogTest, NoSharedLogWritesNothing) {
    // Without a shared log the result is 0, and the call does not create one.
    EXPECT_EQ(0, setupLogMessage(SETUP_LOG_INFO, "setup", "lost %d", 1));
    EXPECT_EQ(nullptr, _setupLog);
}

TEST_F(LogTest, OpeningAppendsOneEmptyLine) {
    std::string path = dir / "setup.log";
    utiltest::writeFile(path, "earlier run\n");
    ASSERT_EQ(1, setupSetLogFile(path.c_str()));
    EXPECT_EQ("earlier run\n\n", readFile(path));
}

TEST_F(LogTest, FatalLineCarriesComponentAndSeverity) {
    std::string path = dir / "setup.log";
    ASSERT_EQ(1, setupSetLogFile(path.c_str()));
    EXPECT_EQ(1, setupLogMessage(SETUP_LOG_FATAL, "schema", "writing new %s: %s,%s", "objectclass", "x", "y"));
    std::vector<std::string> lines = linesOf(readFile(path));
    // One empty line from opening the log and one message.
    ASSERT_EQ(2u, lines.size());
    EXPECT_EQ("", lines[0]);
    EXPECT_TRUE(std::regex_match(lines[1],
                                 std::regex(std::string(kStamp) + R"(\[schema\] Fatal writing new objectclass: x,y)")))
        << lines[1];
}

TEST_F(LogTest, PrefixForEachCombination) {
    struct Case {
        const char* severity;
        const char* component;
        const char* prefix;  // what follows the time stamp, as a regex
    };
    // A null severity or component drops out together with its brackets and blank, so with both
    // null the text directly follows the time stamp.
    const Case cases[] = {
        {"Warning", "ldif", R"(\[ldif\] Warning )"},
        {nullptr, "ldif", R"(\[ldif\] )"},
        {"Start", nullptr, "Start "},
        {nullptr, nullptr, ""},
    };
    std::string path = dir / "setup.log";
    InstallLog log(path.c_str());
    ASSERT_TRUE(log.isValid());
    for (const Case& c : cases)
        log.logMessage(c.severity, c.component, "text %d", 7);
    std::vector<std::string> lines = linesOf(readFile(path));
    // The extra line is the empty one from opening, which is why case i is found at lines[i + 1].
    ASSERT_EQ(1 + sizeof cases / sizeof cases[0], lines.size());
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i)
        EXPECT_TRUE(std::regex_match(lines[i + 1], std::regex(std::string(kStamp) + cases[i].prefix + "text 7")))
            << lines[i + 1];
}

TEST_F(LogTest, PercentInFormattedTextIsWrittenAsIs) {
    std::string path = dir / "setup.log";
    ASSERT_EQ(1, setupSetLogFile(path.c_str()));
    // The percent signs arrive inside an argument. Were the finished text used as a format again,
    // "%s" and "%n" would look for arguments that do not exist.
    setupLogMessage(SETUP_LOG_INFO, "setup", "value %s", "100%d %s %n");
    // With a null path the text goes to the shared log. It is taken as it stands and not as a
    // format, so "50% done %s" needs no arguments.
    EXPECT_EQ(1, setupLog(nullptr, "50% done %s"));
    std::vector<std::string> lines = linesOf(readFile(path));
    ASSERT_EQ(3u, lines.size());
    EXPECT_NE(std::string::npos, lines[1].find("] Info value 100%d %s %n")) << lines[1];
    EXPECT_TRUE(std::regex_match(lines[2], std::regex(std::string(kStamp) + "50% done %s"))) << lines[2];
}

TEST_F(LogTest, SecondLogFileIsIgnored) {
    std::string first = dir / "first.log", second = dir / "second.log";
    ASSERT_EQ(1, setupSetLogFile(first.c_str()));
    // Still returns 1, since a log is open, but the name is ignored: the second file is not
    // created and the message below lands in the first.
    EXPECT_EQ(1, setupSetLogFile(second.c_str()));
    setupLogMessage(SETUP_LOG_INFO, nullptr, "where");
    EXPECT_FALSE(utiltest::exists(second));
    EXPECT_NE(std::string::npos, readFile(first).find("Info where"));

    // A direct second object stays invalid and leaves the open log alone.
    InstallLog other(second.c_str());
    EXPECT_FALSE(other.isValid());
    EXPECT_FALSE(utiltest::exists(second));
}

TEST_F(LogTest, UnwritableLogDropsMessages) {
    std::string path = dir / "missing-dir/setup.log";
    EXPECT_EQ(0, setupSetLogFile(path.c_str()));
    // The result 1 does not say that the text was written: here it is returned although there is
    // no file.
    EXPECT_EQ(1, setupLogMessage(SETUP_LOG_FATAL, "x", "dropped"));
    EXPECT_FALSE(utiltest::exists(path));
}

TEST_F(LogTest, LogWithPathNeedsNoSharedLog) {
    std::string path = dir / "direct.log";
    EXPECT_EQ(1, setupLog(path.c_str(), "plain 100% text"));
    EXPECT_EQ(nullptr, _setupLog);
    std::vector<std::string> lines = linesOf(readFile(path));
    // A log named directly gets no empty line at the start, unlike one opened with
    // setupSetLogFile.
    ASSERT_EQ(1u, lines.size());
    EXPECT_TRUE(std::regex_match(lines[0], std::regex(std::string(kStamp) + "plain 100% text"))) << lines[0];
}

TEST_F(LogTest, RemovedFileIsCreatedAgain) {
    std::string path = dir / "setup.log";
    ASSERT_EQ(1, setupSetLogFile(path.c_str()));
    // Text written through a descriptor kept from before would go to the removed file, so the next
    // message has to open the log by name again. The new file holds just that message, as the
    // empty line belongs to opening.
    ASSERT_EQ(0, unlink(path.c_str()));
    setupLogMessage(SETUP_LOG_SUCCESS, "setup", "again");
    std::vector<std::string> lines = linesOf(readFile(path));
    ASSERT_EQ(1u, lines.size());
    EXPECT_NE(std::string::npos, lines[0].find("[setup] Success again"));
}

TEST_F(LogTest, DestroyingAnyObjectClosesTheLog) {
    std::string path = dir / "setup.log";
    InstallLog open(path.c_str());
    ASSERT_TRUE(open.isValid());
    ASSERT_NE(nullptr, InstallLog::_logFile);
    EXPECT_EQ(path, InstallLog::_logFile);
    { InstallLog invalid(nullptr); }
    // The object destroyed here had no file of its own, yet its destructor clears the shared name.
    // From then on `open` drops its messages, so the file keeps nothing but the newline from
    // opening.
    EXPECT_EQ(nullptr, InstallLog::_logFile);
    open.logMessage(SETUP_LOG_INFO, nullptr, "after close");
    EXPECT_EQ("\n", readFile(path));
    // With the name released a new log can be opened.
    InstallLog reopened(path.c_str());
    EXPECT_TRUE(reopened.isValid());
}

TEST_F(LogTest, LogTimeNamesTheStart) {
    std::string path = dir / "setup.log";
    InstallLog log(path.c_str());
    log.logTime("setup");
    std::vector<std::string> lines = linesOf(readFile(path));
    ASSERT_EQ(2u, lines.size());
    // The time has the form ctime gives it, with the day padded by a blank when it is below ten.
    EXPECT_TRUE(std::regex_match(
        lines[1],
        std::regex(std::string(kStamp) + R"(\[setup\] Info Log starts \w{3} \w{3} [ \d]\d \d\d:\d\d:\d\d \d{4})")))
        << lines[1];
}

// Overlong pieces are cut at the line buffer, and the line still ends.
TEST_F(LogTest, OverlongLinesAreCut) {
    const std::string big(5000, 'm');
    const std::string bigName(3000, 'c');
    std::string path = dir / "setup.log", direct = dir / "direct.log";
    ASSERT_EQ(1, setupSetLogFile(path.c_str()));
    setupLogMessage(SETUP_LOG_INFO, "setup", "%s", big.c_str());
    // Here severity and component are too long as well. The component is written first, so the cut
    // line begins with "[cccc" after the time stamp.
    setupLogMessage(big.c_str(), bigName.c_str(), "tail");
    _setupLog->logMessage(SETUP_LOG_INFO, "setup", "%s%s", big.c_str(), big.c_str());
    EXPECT_EQ(1, setupLog(direct.c_str(), big.c_str()));

    std::vector<std::string> lines = linesOf(readFile(path));
    // The direct log joins the list as its last element so that one loop checks all the cut lines:
    // one empty line, three messages and this one make five.
    lines.push_back(readFile(direct));
    lines.back().pop_back();  // its newline
    ASSERT_EQ(5u, lines.size());
    EXPECT_EQ('\n', readFile(path).back());
    EXPECT_EQ('\n', readFile(direct).back());
    for (size_t i = 1; i < lines.size(); ++i) {
        // A cut line keeps kLineSize - 2 characters, which leaves two bytes of the buffer for the
        // newline and the closing NUL.
        EXPECT_EQ(size_t(InstallLog::kLineSize - 2), lines[i].size()) << "line " << i;
        EXPECT_EQ(std::string::npos, lines[i].find('\0'));
    }
    EXPECT_NE(std::string::npos, lines[1].find("[setup] Info mmmm"));
    EXPECT_NE(std::string::npos, lines[2].find("[cccc"));
}

}  // namespace
