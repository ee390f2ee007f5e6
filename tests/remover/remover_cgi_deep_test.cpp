// A 100,000-level instance directory, removed by the program with 64
// descriptors: one status line, and a short standard error.
#include "RemoverRun.h"
#include "tests/remover/DeepTree.h"

#include <gtest/gtest.h>

using removertest::linesStartingWith;
using removertest::pathExists;
using removertest::RunOptions;
using removertest::runRemover;
using removertest::ServerRoot;

// The shell lowers its own descriptor limit and then execs the remover, which inherits the limit
// and takes over the process, so the status and signal seen are the remover's. The argument after
// the -c text becomes $0.
TEST(CgiDeep, HundredThousandLevelsWithSixtyFourDescriptors) {
    // Called before ServerRoot is built, since its constructor already creates the scratch
    // directory.
    removertest::scratchInMemory();
    ServerRoot sr;
    sr.addInstance("slapd-a");
    ASSERT_TRUE(removertest::makeChain(sr.instance("slapd-a") + "/db", 100000));
    RunOptions o;
    o.program = "/bin/sh";
    // A run killed at this limit shows up below as status -1 with SIGKILL as its signal.
    o.killAfterSeconds = 110;
    auto r = runRemover({"-c", "ulimit -n 64 && exec \"$0\"", QV_REMOVER_EXE},
                        {{"REQUEST_METHOD", "GET"},
                         {"QUERY_STRING", "InstanceName=slapd-a"},
                         {"SCRIPT_NAME", "/slapd-a/Tasks/Operation/Remove"},
                         {"WARBLET_ROOT", sr.root()}},
                        o);
    EXPECT_EQ(r.status, 0) << r.err.substr(0, 2000);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(linesStartingWith(r.out, "VRC_STATUS: "), 1) << r.out;
    EXPECT_EQ(r.out, "Content-type: text/html\n\nServer slapd-a was successfully removed\nVRC_STATUS: 0\n");
    // Even one byte of complaint per level would come to 100,000 bytes, far over this bound.
    EXPECT_LT(r.err.size(), 4096u);
    EXPECT_FALSE(pathExists(sr.instance("slapd-a")));
    std::cout << "removed in " << r.seconds << " s\n";
}
