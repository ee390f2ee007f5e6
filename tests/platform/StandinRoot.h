// A server root in a scratch directory, named to the administration stand-in
// as the administration server names it to a task: WARBLET_ROOT, and
// SCRIPT_NAME for a task of the instance slapd-a.
#ifndef TESTS_PLATFORM_STANDINROOT_H
#define TESTS_PLATFORM_STANDINROOT_H

#include "tests/support/ScratchDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace platformtest {

class StandinRoot : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(scratch_.path().empty());
        root_ = scratch_.path();
        setenv("WARBLET_ROOT", root_.c_str(), 1);
        setenv("SCRIPT_NAME", "/slapd-a/Tasks/Operation/Remove", 1);
    }
    void TearDown() override {
        ASSERT_TRUE(scratch_.remove());
        unsetenv("WARBLET_ROOT");
        unsetenv("SCRIPT_NAME");
    }

    qvtest::ScratchDir scratch_{"qvroot"};
    std::string root_;
};

}  // namespace platformtest

#endif
