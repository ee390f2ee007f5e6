/*
 * Checks the setup helpers for files, directories, name lists and running programs against a real
 * file system. Nearly every file test builds a small tree in its own temporary directory, calls
 * one helper and then looks at the disk, not just at the return code. Directory walks are gathered
 * into sets, since entries come in no fixed order. The program tests share a fixture that sends
 * the setup log into the temporary directory, where its text can be read back.
 */
#include "setup/util/ExecProgram.h"
#include "setup/util/InstallLog.h"
#include "setup/util/NameList.h"
#include "setup/util/SetupFiles.h"
#include "setup/util/SetupMemory.h"

#include "tests/setup/util/util_testdir.h"

#include <gtest/gtest.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <climits>
#include <set>
#include <string>

namespace {

using utiltest::exists;
using utiltest::readFile;
using utiltest::TempDir;
using utiltest::writeFile;

// Creates one level per name, so a parent has to be listed before its children.
std::string makeDirs(const TempDir& t, std::initializer_list<const char*> dirs) {
    for (const char* d : dirs)
        mkdir((t / d).c_str(), 0755);
    return t.path();
}

// A path counts only as what it is: a directory is not a file and a file is not a directory. A
// null file path is answered with false.
TEST(UtilFiles, ExistsTellsFilesFromDirectories) {
    TempDir t;
    writeFile(t / "f", "x");
    mkdir((t / "d").c_str(), 0755);
    EXPECT_TRUE(setupFileExists((t / "f").c_str()));
    EXPECT_FALSE(setupFileExists((t / "d").c_str()));
    EXPECT_FALSE(setupFileExists((t / "none").c_str()));
    EXPECT_FALSE(setupFileExists(nullptr));
    EXPECT_TRUE(setupDirExists((t / "d").c_str()));
    EXPECT_FALSE(setupDirExists((t / "f").c_str()));
    EXPECT_FALSE(setupDirExists((t / "none").c_str()));
}

// A directory that is already there counts as success, so the call can be repeated.
TEST(UtilFiles, CreateDirMakesParents) {
    TempDir t;
    std::string deep = t / "a/b/c";
    EXPECT_EQ(0, setupCreateDir(deep.c_str(), 0755));
    EXPECT_TRUE(setupDirExists(deep.c_str()));
    EXPECT_EQ(0, setupCreateDir(deep.c_str(), 0755)) << "existing path";
    EXPECT_EQ(0, setupCreateDir((t / "x/y/").c_str(), 0755)) << "trailing slash";
    EXPECT_TRUE(setupDirExists((t / "x/y").c_str()));
}

// The result is -2 whether the plain file stands in the middle of the path or at its end, and the
// file keeps its content.
TEST(UtilFiles, CreateDirBelowAFileCreatesNothing) {
    TempDir t;
    writeFile(t / "a", "plain");
    EXPECT_EQ(-2, setupCreateDir((t / "a/b/c").c_str(), 0755));
    EXPECT_EQ("plain", readFile(t / "a"));
    EXPECT_EQ(-2, setupCreateDir((t / "a").c_str(), 0755)) << "the final path is a file";
}

TEST(UtilFiles, CreateDirFailures) {
    TempDir t;
    // Lets other users pass through the temporary directory, so that the refusals below come from
    // "locked" itself and not from failing to reach it.
    chmod(t.path().c_str(), 0755);
    // Mode 0555 allows reading and entering but not creating anything inside.
    mkdir((t / "locked").c_str(), 0555);
    std::string under = t / "locked/new", locked = t / "locked";
    // As root both would succeed.
    EXPECT_EQ(-1, utiltest::asNobody([&] { return setupCreateDir(under.c_str(), 0755); }));
    // The directory exists but the caller cannot write to it, which is told apart (-3) from a
    // directory that could not be created (-1).
    EXPECT_EQ(-3, utiltest::asNobody([&] { return setupCreateDir(locked.c_str(), 0755); }));
    EXPECT_FALSE(exists(under));
}

TEST(UtilFiles, DeleteDirRemovesTree) {
    TempDir t;
    makeDirs(t, {"root", "root/sub", "root/sub/deeper", "root/empty"});
    writeFile(t / "root/f1", "1");
    writeFile(t / "root/sub/f2", "2");
    // A directory can only be removed once empty, so a dot file skipped by the deletion would
    // leave the whole tree standing.
    writeFile(t / "root/sub/deeper/.hidden", "3");
    EXPECT_EQ(0, setupDeleteDir((t / "root").c_str()));
    EXPECT_FALSE(exists(t / "root"));
}

// A plain file is accepted in place of a directory, while a path that does not exist gives -1.
TEST(UtilFiles, DeleteDirOfAFileRemovesIt) {
    TempDir t;
    writeFile(t / "plain", "x");
    EXPECT_EQ(0, setupDeleteDir((t / "plain").c_str()));
    EXPECT_FALSE(exists(t / "plain"));
    EXPECT_EQ(-1, setupDeleteDir((t / "plain").c_str())) << "nothing left to remove";
}

// A link inside the tree must not lead the deletion outside it.
TEST(UtilFiles, DeleteDirRemovesLinksNotTheirTargets) {
    TempDir t;
    makeDirs(t, {"keep", "root"});
    writeFile(t / "keep/precious", "data");
    // Three links cover the ways out of the tree: one to a directory and one to a file inside it,
    // and one given as the path to delete. In each case the link itself must go.
    ASSERT_EQ(0, symlink((t / "keep").c_str(), (t / "root/link-to-dir").c_str()));
    ASSERT_EQ(0, symlink((t / "keep/precious").c_str(), (t / "root/link-to-file").c_str()));
    ASSERT_EQ(0, symlink((t / "keep").c_str(), (t / "top-link").c_str()));

    EXPECT_EQ(0, setupDeleteDir((t / "root").c_str()));
    EXPECT_FALSE(exists(t / "root"));
    EXPECT_EQ(0, setupDeleteDir((t / "top-link").c_str()));
    EXPECT_FALSE(exists(t / "top-link"));
    EXPECT_EQ("data", readFile(t / "keep/precious"));
}

// A dot file is enough to make a directory non-empty, and a missing directory is not reported as
// empty.
TEST(UtilFiles, IsDirEmpty) {
    TempDir t;
    makeDirs(t, {"empty", "full"});
    writeFile(t / "full/.x", "");
    EXPECT_TRUE(setupIsDirEmpty((t / "empty").c_str()));
    EXPECT_FALSE(setupIsDirEmpty((t / "full").c_str()));
    EXPECT_FALSE(setupIsDirEmpty((t / "none").c_str()));
}

// Passing 0 starts a walk and 1 continues it, until the helper returns 0. The buffer holds the
// longest file name plus its terminator.
std::set<std::string> walkFiles(const std::string& dir) {
    std::set<std::string> seen;
    char name[NAME_MAX + 1];
    for (int next = 0; setupGetNextFileInDirectory(next, dir.c_str(), name); next = 1)
        seen.insert(name);
    return seen;
}

// Works like walkFiles but takes a name prefix; null means no filter.
std::set<std::string> walkSubDirs(const std::string& dir, const char* prefix) {
    std::set<std::string> seen;
    char name[NAME_MAX + 1];
    for (int next = 0; setupGetNextSubDirectory(next, dir.c_str(), name, prefix); next = 1)
        seen.insert(name);
    return seen;
}

TEST(UtilFiles, WalksListEntries) {
    TempDir t;
    makeDirs(t, {"slapd-one", "slapd-two", "admin-serv", "Slapd-case"});
    writeFile(t / "slapd-file", "");
    // The relative target is resolved from the link's own directory, so this link leads to
    // slapd-one.
    ASSERT_EQ(0, symlink("slapd-one", (t / "slapd-link").c_str()));

    // Despite its name, the file walk returns entries of every kind, directories and links
    // included.
    EXPECT_EQ((std::set<std::string>{"slapd-one", "slapd-two", "admin-serv", "Slapd-case", "slapd-file", "slapd-link"}),
              walkFiles(t.path()));
    // The prefix is matched with regard to case, which leaves out Slapd-case. slapd-file is
    // dropped for not being a directory, while the link stays because it leads to one.
    EXPECT_EQ((std::set<std::string>{"slapd-one", "slapd-two", "slapd-link"}), walkSubDirs(t.path(), "slapd-"));
    EXPECT_EQ((std::set<std::string>{"slapd-one", "slapd-two", "admin-serv", "Slapd-case", "slapd-link"}),
              walkSubDirs(t.path(), nullptr));
    EXPECT_TRUE(walkFiles(t / "none").empty());
    // An empty directory yields nothing, so "." and ".." are not reported.
    EXPECT_TRUE(walkFiles(t / "admin-serv").empty());
}

// Each kind of walk keeps its own position between calls. This is why a continuing call may pass a
// null directory, and why a walk begun with 0 replaces an earlier one of the same kind.
TEST(UtilFiles, WalksAreIndependentAndRestartable) {
    TempDir t;
    makeDirs(t, {"d1", "d2"});
    writeFile(t / "f", "");
    char a[NAME_MAX + 1], b[NAME_MAX + 1];
    ASSERT_EQ(1, setupGetNextFileInDirectory(0, t.path().c_str(), a));
    // A subdirectory walk in between leaves the file walk where it was.
    std::set<std::string> subs = walkSubDirs(t.path(), nullptr);
    EXPECT_EQ(2u, subs.size());
    // Starts with the name fetched before the subdirectory walk, so the full set comes out only if
    // the file walk resumed at its second entry.
    std::set<std::string> rest{a};
    while (setupGetNextFileInDirectory(1, nullptr, b))
        rest.insert(b);
    EXPECT_EQ((std::set<std::string>{"d1", "d2", "f"}), rest);
    EXPECT_EQ(0, setupGetNextFileInDirectory(1, nullptr, b)) << "finished walk stays finished";

    // Starting over abandons an unfinished walk.
    ASSERT_EQ(1, setupGetNextFileInDirectory(0, t.path().c_str(), a));
    EXPECT_EQ((std::set<std::string>{"d1", "d2", "f"}), walkFiles(t.path()));
}

// The last argument picks the direction: 0 gives forward slashes, 1 backslashes. Mixed input comes
// out uniform and a trailing separator is kept.
TEST(UtilFiles, ConvertPathSlashes) {
    char out[32];
    ASSERT_TRUE(setupConvertPathSlashes("a/b\\c", out, 0));
    EXPECT_STREQ("a/b/c", out);
    ASSERT_TRUE(setupConvertPathSlashes("a/b\\c/", out, 1));
    EXPECT_STREQ("a\\b\\c\\", out);
    ASSERT_TRUE(setupConvertPathSlashes("", out, 1));
    EXPECT_STREQ("", out);
    EXPECT_FALSE(setupConvertPathSlashes(nullptr, out, 0));
}

TEST(UtilFiles, DiskFreeSpaceMatchesStatvfs) {
    TempDir t;
    struct statvfs fs;
    ASSERT_EQ(0, statvfs(t.path().c_str(), &fs));
    // Falls back to f_bsize where the file system reports no fragment size.
    unsigned long long block = fs.f_frsize != 0 ? fs.f_frsize : fs.f_bsize;
    // The helper reports KiB in an unsigned, so larger amounts are expected to stop at 4294967295.
    // The count is of blocks open to unprivileged users.
    unsigned long long expected = std::min<unsigned long long>(fs.f_bavail * block / 1024, 4294967295ull);
    unsigned got = setupGetDiskFreeSpace(t.path().c_str());
    // Other processes write meanwhile; a few MiB of slack.
    EXPECT_LE(got > expected ? got - expected : expected - got, 8192u);
    EXPECT_EQ(0u, setupGetDiskFreeSpace((t / "none").c_str()));
}

// Commas and blanks both separate items, and empty items are skipped. An item "a/1.0" is found as
// "a" or as "a/1.0", but not by another version or by "1.0" alone. Case is ignored, and only a
// whole name matches, so "a" is not found in "ab".
TEST(UtilNameList, Find) {
    struct Case {
        const char* list;
        const char* name;
        bool found;
    };
    const Case cases[] = {
        {"a/1.0, b", "a", true},      {"a/1.0, b", "A", true},    {"a/1.0, b", "a/1.0", true}, {"a/1.0, b", "b", true},
        {"a/1.0, b", "a/2.0", false}, {"a/1.0, b", "1.0", false}, {"x y,,z", "y", true},       {"x y,,z", "z", true},
        {"ab", "a", false},           {"", "a", false},           {nullptr, "a", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.found, setupFindNameInList(c.list, c.name) != 0) << (c.list ? c.list : "(null)") << " / " << c.name;
}

// A name already present by the rules of the search leaves the list as it was, so "B" adds nothing
// to "a, b". A new name is joined with a bare comma. The caller releases the result with
// setupFree.
TEST(UtilNameList, Add) {
    struct Case {
        const char* list;
        const char* name;
        const char* result;
    };
    const Case cases[] = {
        {"a, b", "B", "a, b"}, {"a", "c", "a,c"},   {"a/1.0", "a", "a/1.0"},
        {"", "c", "c"},        {nullptr, "c", "c"}, {nullptr, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        char* got = setupAddNameToList(c.list, c.name);
        if (c.result == nullptr)
            EXPECT_EQ(nullptr, got);
        else
            EXPECT_STREQ(c.result, got);
        setupFree(got);
    }
}

// The log is reached through the global _setupLog, which would outlive the test. TearDown deletes
// it and clears the pointer before the temporary directory goes away, so the next test starts with
// its own log.
class ExecTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(1, setupSetLogFile((dir / "setup.log").c_str())); }
    void TearDown() override {
        delete _setupLog;
        _setupLog = nullptr;
    }
    TempDir dir;
};

TEST_F(ExecTest, RunsInTheGivenDirectoryAndComesBack) {
    char before[PATH_MAX];
    ASSERT_NE(nullptr, getcwd(before, sizeof before));
    mkdir((dir / "work").c_str(), 0755);
    // The command is shell text, with a redirection and a second command, and the result is a wait
    // status, so the 3 must be taken out with WEXITSTATUS.
    int rc = setupExecProgram("pwd > where.txt; exit 3", (dir / "work").c_str());
    ASSERT_TRUE(WIFEXITED(rc));
    EXPECT_EQ(3, WEXITSTATUS(rc));
    // The temporary path may lead through a symbolic link, so it is resolved before being compared
    // with what pwd printed.
    char realWork[PATH_MAX];
    ASSERT_NE(nullptr, realpath((dir / "work").c_str(), realWork));
    EXPECT_EQ(std::string(realWork) + "\n", readFile(dir / "work/where.txt"));
    char after[PATH_MAX];
    ASSERT_NE(nullptr, getcwd(after, sizeof after));
    EXPECT_STREQ(before, after);
    // The whole text does not name an existing program, so it is logged as invalid, yet it still
    // runs, as where.txt has shown.
    EXPECT_NE(std::string::npos,
              readFile(dir / "setup.log")
                  .find("[setup] info setupExecProgram called with invalid program pwd > where.txt; exit 3"));
}

TEST_F(ExecTest, ExistingProgramIsNotLogged) {
    writeFile(dir / "prog.sh", "#!/bin/sh\nexit 0\n");
    chmod((dir / "prog.sh").c_str(), 0755);
    EXPECT_EQ(0, setupExecProgram((dir / "prog.sh").c_str(), nullptr));
    // The log holds a single newline when nothing has been reported.
    EXPECT_EQ("\n", readFile(dir / "setup.log"));
}

TEST_F(ExecTest, NullCommandAndMissingDirectory) {
    // A null command is not a failure: it returns 0 and leaves a note in the log.
    EXPECT_EQ(0, setupExecProgram(nullptr, nullptr));
    EXPECT_NE(std::string::npos,
              readFile(dir / "setup.log").find("[setup] info setupExecProgram called with no program"));
    // A command meant for one directory never runs in another.
    EXPECT_EQ(-1, setupExecProgram(("touch " + (dir / "ran")).c_str(), (dir / "none").c_str()));
    EXPECT_FALSE(exists(dir / "ran"));
}

}  // namespace
