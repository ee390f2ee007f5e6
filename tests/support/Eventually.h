// Waiting for a condition with a deadline, for work a server does after it
// has answered: poll it, and fail with a message that says how long it had.
#ifndef TESTS_SUPPORT_EVENTUALLY_H
#define TESTS_SUPPORT_EVENTUALLY_H

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

namespace qvtest {

// Polls `holds` every few milliseconds until it is true or `limitMs` have
// passed (then it is asked once more). For EXPECT_TRUE / ASSERT_TRUE:
//   ASSERT_TRUE(qvtest::eventually([&] { return c.counter(dn) == 3; })) << c.counter(dn);
inline ::testing::AssertionResult eventually(const std::function<bool()>& holds, int limitMs = 10000,
                                             const std::string& what = "the condition") {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    while (!holds()) {
        if (std::chrono::steady_clock::now() > deadline) {
            if (holds())
                return ::testing::AssertionSuccess();
            return ::testing::AssertionFailure() << what << " did not hold within " << limitMs << " ms";
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return ::testing::AssertionSuccess();
}

}  // namespace qvtest

#endif
