/*
 * Exercises removal of a directory tree on a real file system: plain trees, links, mount points,
 * entries that change while the walk runs and entries protected by permissions. A Walk test starts
 * from a sandbox holding the tree and, beside it, files that have to survive; it runs the removal,
 * then checks the disk and often the text on standard error. removeTree exposes the outcome value
 * and the problem report, while _remove_directory is called where its effects or its own output
 * matter. Tests that alter the tree mid-walk go through one global callback, and the fixture
 * uninstalls the hook afterwards.
 */
#include "remover/RemoveDirectory.h"
#include "remover/RemoveDirectorySeam.h"
#include "tests/support/ScratchDir.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// lstat looks at the name itself, so a dangling link still counts as existing. With stat, a
// leftover link to nothing would pass for a removed entry.
bool exists(const std::string& p) {
    struct stat st;
    return lstat(p.c_str(), &st) == 0;
}
bool isLink(const std::string& p) {
    struct stat st;
    return lstat(p.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}
// A fatal assertion returns from this helper alone: a failing command fails the test, but the
// caller carries on with its next line.
void sh(const std::string& cmd) { ASSERT_EQ(system(cmd.c_str()), 0) << cmd; }
void touch(const std::string& p, const char* text = "data") { std::ofstream(p) << text; }
using qvtest::readFile;

// A sandbox with a tree to remove and, beside it, things it must not touch.
class Walk : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(scratch_.path().empty());
        base_ = scratch_.path();
        tree_ = base_ + "/tree";
        outside_ = base_ + "/outside";
        sh("mkdir -p '" + tree_ + "/a/b/c' '" + tree_ + "/empty' '" + outside_ + "/keep'");
        touch(tree_ + "/top");
        // A walk that skipped names starting with a dot would leave this file behind and could
        // then not remove the tree.
        touch(tree_ + "/.hidden");
        touch(tree_ + "/a/b/c/deep");
        touch(outside_ + "/file", "precious");
        touch(outside_ + "/keep/inner", "precious");
    }
    void TearDown() override {
        // TearDown also runs when a fatal assertion ends the test body early, so a hook installed
        // there does not carry over into the next test.
        setRemoveListingHook(nullptr);
        EXPECT_TRUE(scratch_.remove());
    }
    // Comparing contents, not just presence, also catches a file that was emptied or replaced.
    void expectOutsideIntact() {
        EXPECT_EQ(readFile(outside_ + "/file"), "precious");
        EXPECT_EQ(readFile(outside_ + "/keep/inner"), "precious");
    }
    qvtest::ScratchDir scratch_{"qvwalk"};
    std::string base_, tree_, outside_;
};

// The walk's outcome, with its problems as the report would print them.
TreeRemoval removeTree(const std::string& path, std::string* report = nullptr) {
    TreeProblems problems;
    TreeRemoval outcome = removeInstanceTree(path.c_str(), problems);
    // Capture starts after the walk, so the report holds what reportTreeProblems writes and
    // nothing from the walk itself. gtest permits one standard error capture at a time, so a
    // caller asking for a report must not have its own open.
    if (report) {
        testing::internal::CaptureStderr();
        reportTreeProblems(problems);
        *report = testing::internal::GetCapturedStderr();
    }
    return outcome;
}

// A capturing lambda does not convert to a plain function pointer, so tests store theirs here and
// install hookTrampoline, which forwards to it. The lambdas capture the fixture, so a test clears
// this before the fixture is destroyed.
std::function<void(const std::string&)> onListing;
void hookTrampoline(const char* dir) {
    // Calling an empty std::function throws. The check lets the hook stay installed between a test
    // clearing onListing and TearDown.
    if (onListing)
        onListing(dir);
}

}  // namespace

TEST(IsDirectory, FollowsLinks) {
    qvtest::ScratchDir scratch("qvisdir");
    ASSERT_FALSE(scratch.path().empty());
    const std::string d = scratch.path();
    // The link targets are relative and resolve from the directory that holds the link, so ldir
    // leads to the dir beside it.
    sh("mkdir '" + d + "/dir' && touch '" + d + "/file' && ln -s dir '" + d + "/ldir' && ln -s file '" + d +
       "/lfile' && ln -s nowhere '" + d + "/dangling'");
    struct Case {
        const char* name;
        bool dir;
    } cases[] = {{"dir", true},    {"ldir", true},      {"file", false},
                 {"lfile", false}, {"dangling", false}, {"none", false}};
    for (const auto& c : cases)
        EXPECT_EQ(_is_directory((d + "/" + c.name).c_str()), c.dir) << c.name;
    EXPECT_FALSE(_is_directory(nullptr));
    EXPECT_TRUE(scratch.remove());
}

// Takes out a subtree through removeTree, then the rest through _remove_directory, which has to
// stay silent when nothing goes wrong.
TEST_F(Walk, RemovesWholeTree) {
    EXPECT_EQ(removeTree(tree_ + "/a"), TreeRemoval::Gone);
    EXPECT_FALSE(exists(tree_ + "/a"));
    testing::internal::CaptureStderr();
    _remove_directory(tree_.c_str());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_FALSE(exists(tree_));
    expectOutsideIntact();
}

TEST_F(Walk, LinksInsideAreUnlinkedNotFollowed) {
    // Following this link would delete the files in outside. Unlinking the name removes the link
    // and leaves its target alone.
    sh("ln -s '" + outside_ + "' '" + tree_ + "/to-dir'");
    sh("ln -s '" + outside_ + "/file' '" + tree_ + "/a/to-file'");
    sh("ln -s ../../outside/keep '" + tree_ + "/a/b/relative'");
    sh("ln -s '" + base_ + "/nothing' '" + tree_ + "/dangling'");
    _remove_directory(tree_.c_str());
    EXPECT_FALSE(exists(tree_));
    expectOutsideIntact();
    EXPECT_TRUE(exists(outside_ + "/keep"));
}

TEST_F(Walk, RootsThatAreNotRemoved) {
    // A missing root counts as Gone, since the wanted end state already holds. For a link, the
    // kind of target decides: one to a file is NotADirectory and silent, one to a directory is
    // RootIsLink and reported.
    struct Case {
        const char* label;
        std::string make;  // run in the sandbox
        std::string root;
        TreeRemoval outcome;
        bool named;  // on standard error
    } cases[] = {
        {"plain file", "true", "tree/top", TreeRemoval::NotADirectory, false},
        {"missing", "true", "missing", TreeRemoval::Gone, false},
        {"link to a file", "ln -s tree/top filelink", "filelink", TreeRemoval::NotADirectory, false},
        // never followed: nothing where it points is touched
        {"link to a directory", "ln -s outside rootlink", "rootlink", TreeRemoval::RootIsLink, true},
    };
    for (const auto& c : cases) {
        // The command runs inside the sandbox, so relative names and link targets start there;
        // "true" does nothing, for cases that need no preparation.
        sh("cd '" + base_ + "' && " + c.make);
        std::string err;
        EXPECT_EQ(removeTree(base_ + "/" + c.root, &err), c.outcome) << c.label;
        EXPECT_EQ(!err.empty(), c.named) << c.label << ": " << err;
        EXPECT_EQ(readFile(tree_ + "/top"), "data") << c.label;
        expectOutsideIntact();
    }
    EXPECT_TRUE(isLink(base_ + "/rootlink"));
    EXPECT_TRUE(exists(tree_ + "/a/b/c/deep"));
    // A null path has to be accepted; the check is simply that the call returns.
    _remove_directory(nullptr);
}

TEST_F(Walk, MountPointsInsideAreLeftInPlace) {
    // A bind mount of a directory elsewhere, on the same file system too:
    // the walk stays on the tree's own mount.
    sh("mkdir -p '" + tree_ + "/a/mnt'");
    if (system(("mount --bind '" + outside_ + "' '" + tree_ + "/a/mnt' 2>/dev/null").c_str()) != 0)
        GTEST_SKIP() << "mounting is not permitted here, so the bind-mount case cannot run";
    std::string err;
    TreeRemoval outcome = removeTree(tree_, &err);
    EXPECT_EQ(outcome, TreeRemoval::Incomplete);
    expectOutsideIntact();
    EXPECT_NE(err.find(tree_ + "/a/mnt is a mount point"), std::string::npos) << err;
    // The mount point keeps its parents in place, but the walk still clears everything around it.
    EXPECT_FALSE(exists(tree_ + "/top"));
    EXPECT_FALSE(exists(tree_ + "/a/b"));
    // Once unmounted, mnt is an ordinary empty directory, and a second run finishes what the first
    // had to leave.
    sh("umount '" + tree_ + "/a/mnt'");
    EXPECT_EQ(removeTree(tree_), TreeRemoval::Gone);
    expectOutsideIntact();
}

TEST_F(Walk, DirectorySwappedForLinkDuringWalk) {
    // Between listing and descending, "a" is moved away and a link to the
    // outside takes its place.
    onListing = [this](const std::string& dir) {
        // The hook reports every directory listed. Acting on the root's listing alone makes the
        // swap happen once, when "a" is already among the names to visit.
        if (dir != tree_)
            return;
        sh("mv '" + tree_ + "/a' '" + base_ + "/moved' && ln -s '" + outside_ + "' '" + tree_ + "/a'");
    };
    setRemoveListingHook(hookTrampoline);
    _remove_directory(tree_.c_str());
    onListing = nullptr;
    EXPECT_FALSE(exists(tree_));
    expectOutsideIntact();
    EXPECT_TRUE(exists(base_ + "/moved/b/c/deep"));  // moved out of the tree: not ours any more
}

TEST_F(Walk, EntriesChangingDuringWalk) {
    // Listed entries vanish, and a listed file is replaced by a directory.
    onListing = [this](const std::string& dir) {
        if (dir != tree_)
            return;
        // "top" was listed as a file but is now a directory with content, so it has to be
        // descended into after all. The vanished names must not be reported, as they are already
        // gone.
        sh("rm -rf '" + tree_ + "/a' '" + tree_ + "/.hidden' && rm '" + tree_ + "/top' && mkdir '" + tree_ +
           "/top' && touch '" + tree_ + "/top/new'");
    };
    setRemoveListingHook(hookTrampoline);
    testing::internal::CaptureStderr();
    _remove_directory(tree_.c_str());
    onListing = nullptr;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_FALSE(exists(tree_));
}

TEST_F(Walk, EntryAddedDuringWalkKeepsParentAndIsNamed) {
    onListing = [this](const std::string& dir) {
        // The file arrives after "empty" was listed, so the walk does not know of it and finds the
        // directory not empty. That in turn keeps tree_, which is why both directories are named
        // below.
        if (dir == tree_ + "/empty")
            touch(tree_ + "/empty/late");
    };
    setRemoveListingHook(hookTrampoline);
    std::string err;
    EXPECT_EQ(removeTree(tree_, &err), TreeRemoval::Incomplete);
    onListing = nullptr;
    EXPECT_TRUE(exists(tree_ + "/empty/late"));
    EXPECT_FALSE(exists(tree_ + "/a"));
    EXPECT_NE(err.find("Error: could not remove directory " + tree_ + "/empty: error = "), std::string::npos) << err;
    EXPECT_NE(err.find("Error: could not remove directory " + tree_ + ": error = "), std::string::npos) << err;
}

// Runs the walk where permissions hold: as an unprivileged user when we are
// root (root would bypass them), and returns what it wrote to standard error.
static std::string removeAsUnprivileged(const std::string& base, const std::string& path) {
    std::string errFile = base + "/stderr.txt";
    // Dropping root cannot be undone in the process that does it, so a child runs the walk and the
    // parent keeps its rights for the checks and the cleanup.
    pid_t child = fork();
    if (child == 0) {
        // The group has to change first: after setuid the process would no longer be allowed to
        // change it. The exit codes 3 and 4 tell which preparation failed.
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
            _exit(3);
        int fd = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        if (fd < 0)
            _exit(4);
        dup2(fd, 2);
        _remove_directory(path.c_str());
        // _exit skips the exit handlers and buffered output inherited from the test process, which
        // would otherwise run or appear twice.
        _exit(0);
    }
    // If waitpid fails, -1 remains; its low seven bits are set, so WIFEXITED is false and the
    // expectation fails.
    int status = -1;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    return readFile(errFile);
}

TEST_F(Walk, UnremovableEntriesAreNamed) {
    // "unlistable" is empty: removable, but a directory that cannot be listed stays.
    sh("mkdir -p '" + tree_ + "/locked' '" + tree_ + "/sealed' '" + tree_ + "/unlistable' && touch '" + tree_ +
       "/locked/f1' '" + tree_ + "/sealed/f2'");
    // As root, the sandbox goes to the unprivileged user, then the three directories go back to
    // root. Deleting f1 depends on write permission on its directory, not on who owns the file.
    if (geteuid() == 0)
        sh("chown -R 65534:65534 '" + base_ + "' && chown root:root '" + tree_ + "/locked' '" + tree_ + "/sealed' '" +
           tree_ + "/unlistable'");
    // Modes come last, as they would stop an ordinary user from creating the files above. 555
    // allows listing but no deleting, 000 allows neither, and 300 lets the owner enter and write
    // but not list. 777 on the sandbox lets the child create its stderr.txt there.
    sh("chmod 555 '" + tree_ + "/locked' && chmod 000 '" + tree_ + "/sealed' && chmod 300 '" + tree_ +
       "/unlistable' && chmod 777 '" + base_ + "'");
    std::string err = removeAsUnprivileged(base_, tree_);
    // On Linux, 13 is EACCES and 39 is ENOTEMPTY. A failure deep down so shows up again as a
    // non-empty parent, up to the root of the tree.
    const std::string expected[] = {
        "Error: could not remove " + tree_ + "/locked/f1: error = 13\n",
        "Error: could not remove directory " + tree_ + "/locked: error = 39\n",
        "Error: could not read directory " + tree_ + "/sealed: error = 13\n",
        "Error: could not read directory " + tree_ + "/unlistable: error = 13\n",
        "Error: could not remove directory " + tree_ + ": error = 39\n",
    };
    for (const auto& line : expected)
        EXPECT_NE(err.find(line), std::string::npos) << line << "in:\n" << err;
    EXPECT_TRUE(exists(tree_ + "/locked/f1"));
    EXPECT_TRUE(exists(tree_ + "/sealed/f2"));
    EXPECT_TRUE(exists(tree_ + "/unlistable"));
    // A directory that could not be read gets that one message, with no second one about removing
    // it.
    EXPECT_EQ(err.find("remove directory " + tree_ + "/sealed:"), std::string::npos) << err;
    EXPECT_FALSE(exists(tree_ + "/a"));
    EXPECT_FALSE(exists(tree_ + "/top"));
}
