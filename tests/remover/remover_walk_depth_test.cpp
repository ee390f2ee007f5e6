// The walk at depths that a call per level cannot reach, with few
// descriptors, a directory moved away under it, and roots that are mount
// points.
#include "remover/RemoveDirectory.h"
#include "remover/RemoveDirectorySeam.h"
#include "tests/remover/DeepTree.h"
#include "tests/support/ScratchDir.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <pthread.h>
#include <string>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

bool exists(const std::string& p) {
    struct stat st;
    return lstat(p.c_str(), &st) == 0;
}
void sh(const std::string& cmd) { ASSERT_EQ(system(cmd.c_str()), 0) << cmd; }

struct WalkRun {
    std::string path;
    TreeRemoval outcome = TreeRemoval::Incomplete;
    size_t problems = 0;
};

void* walkThread(void* arg) {
    auto* run = static_cast<WalkRun*>(arg);
    TreeProblems problems;
    run->outcome = removeInstanceTree(run->path.c_str(), problems);
    run->problems = problems.lines.size() + problems.unnamed;
    return nullptr;
}

// The walk in a child process allowed `files` descriptors, on a thread with
// a small stack: exit status 0 when the tree went without a problem.
int walkConfined(const std::string& path, rlim_t files, size_t stack) {
    pid_t child = fork();
    if (child == 0) {
        struct rlimit lim{files, files};
        if (setrlimit(RLIMIT_NOFILE, &lim) != 0)
            _exit(10);
        WalkRun run;
        run.path = path;
        pthread_attr_t attr;
        pthread_attr_init(&attr);
        pthread_attr_setstacksize(&attr, stack);
        pthread_t t;
        if (pthread_create(&t, &attr, walkThread, &run) != 0)
            _exit(11);
        pthread_join(t, nullptr);
        _exit(run.outcome == TreeRemoval::Gone && run.problems == 0 ? 0 : 1);
    }
    int status = -1;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

class DeepWalk : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(scratch_.path().empty());
        base_ = scratch_.path();
        tree_ = base_ + "/tree";
        ASSERT_EQ(mkdir(tree_.c_str(), 0755), 0);
    }
    void TearDown() override {
        setRemoveListingHook(nullptr);
        EXPECT_TRUE(scratch_.remove());
    }
    qvtest::ScratchDir scratch_{"qvdeep"};
    std::string base_, tree_;
};

std::function<void(const std::string&)> onListing;
void hookTrampoline(const char* dir) {
    if (onListing)
        onListing(dir);
}

}  // namespace

TEST_F(DeepWalk, AnyDepthInFixedStackAndDescriptors) {
    // 30,000 levels: a walk with a call per level overflows this stack
    // hundreds of levels down, and one with a descriptor per level runs out
    // of them after about 20.
    ASSERT_TRUE(removertest::makeChain(tree_, 30000));
    EXPECT_EQ(walkConfined(tree_, 24, 256 * 1024), 0);
    EXPECT_FALSE(exists(tree_));
}

TEST_F(DeepWalk, DirectoryMovedOutWhileBelowIt) {
    // While the walk is 20 levels down, level 5 is moved outside, where a
    // directory of the same name stands: the way back up leads there now,
    // and the walk must notice instead of removing it.
    ASSERT_TRUE(removertest::makeChain(tree_, 40));
    sh("mkdir -p '" + base_ + "/outside/d' && touch '" + base_ + "/outside/keep'");
    std::string level5 = tree_;
    for (int i = 0; i < 5; ++i)
        level5 += "/d";
    std::string level20 = level5;
    for (int i = 5; i < 20; ++i)
        level20 += "/d";
    onListing = [&](const std::string& dir) {
        if (dir == level20)
            sh("mv '" + level5 + "' '" + base_ + "/outside/d/moved'");
    };
    setRemoveListingHook(hookTrampoline);
    TreeProblems problems;
    EXPECT_EQ(removeInstanceTree(tree_.c_str(), problems), TreeRemoval::Incomplete);
    onListing = nullptr;
    ASSERT_EQ(problems.lines.size(), 1u);
    EXPECT_NE(problems.lines[0].find("was moved while it was removed"), std::string::npos) << problems.lines[0];
    EXPECT_TRUE(exists(base_ + "/outside/d"));
    EXPECT_TRUE(exists(base_ + "/outside/keep"));
    EXPECT_TRUE(exists(tree_ + "/d/d/d/d"));  // above the moved level: left for a rerun
    EXPECT_EQ(removeInstanceTree(tree_.c_str(), problems), TreeRemoval::Gone);
}

TEST_F(DeepWalk, RootThatIsAMountPointIsEmptiedAndStays) {
    if (mount("qvdeep", tree_.c_str(), "tmpfs", 0, "size=4m") != 0)
        GTEST_SKIP() << "mounting is not permitted here, so the mount-point cases cannot run";
    sh("mkdir -p '" + tree_ + "/db/sub' && touch '" + tree_ + "/db/sub/f' '" + tree_ + "/config'");
    TreeProblems problems;
    EXPECT_EQ(removeInstanceTree(tree_.c_str(), problems), TreeRemoval::EmptiedMountPoint);
    EXPECT_TRUE(problems.lines.empty());
    EXPECT_TRUE(exists(tree_));
    EXPECT_FALSE(exists(tree_ + "/db"));
    EXPECT_FALSE(exists(tree_ + "/config"));
    // again, as a rerun would: still nothing else stays
    EXPECT_EQ(removeInstanceTree(tree_.c_str(), problems), TreeRemoval::EmptiedMountPoint);
    // something that stays inside it still counts
    sh("mkdir -p '" + tree_ + "/inner' '" + base_ + "/other' && touch '" + base_ + "/other/keep'");
    sh("mount --bind '" + base_ + "/other' '" + tree_ + "/inner'");
    EXPECT_EQ(removeInstanceTree(tree_.c_str(), problems), TreeRemoval::Incomplete);
    EXPECT_TRUE(exists(base_ + "/other/keep"));
    sh("umount '" + tree_ + "/inner'");
    EXPECT_EQ(umount(tree_.c_str()), 0);
}
