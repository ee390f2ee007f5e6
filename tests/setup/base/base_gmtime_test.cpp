/*
 * Checks that the UTC time stamp is fourteen digits and a Z, lies between two clock readings, and
 * stays within the buffer size given, including null and zero-sized buffers.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>

#include "setup/base/Gmtime.h"

namespace {

TEST(UtilGmtime, CurrentUtcTimeStamp) {
    char buffer[64];
    time_t before = time(nullptr);
    setupGetGmtime(buffer, sizeof buffer);
    time_t after = time(nullptr);
    ASSERT_EQ(strlen(buffer), 15u) << buffer;
    struct tm parts = {};
    const char* end = strptime(buffer, "%Y%m%d%H%M%S", &parts);
    ASSERT_NE(end, nullptr) << buffer;
    EXPECT_STREQ(end, "Z");
    // UTC, not local time: the text converts back to the clock's value.
    time_t stamped = timegm(&parts);
    EXPECT_GE(stamped, before);
    EXPECT_LE(stamped, after);
}

TEST(UtilGmtime, SmallBuffersAreNeverOverrun) {
    struct Case {
        int size;
        size_t length;
    } cases[] = {{16, 15}, {15, 0}, {1, 0}};
    // Size 16 fits 15 characters and the terminator; size 15 yields an empty string, not a
    // shortened stamp. The x at index size proves nothing was written beyond it.
    for (const Case& c : cases) {
        char buffer[32];
        memset(buffer, 'x', sizeof buffer);
        get_gmtime(buffer, c.size);
        EXPECT_EQ(strlen(buffer), c.length) << c.size;
        EXPECT_EQ(buffer[c.size], 'x') << c.size;
    }
    setupGetGmtime(nullptr, 10);
    char untouched = 'x';
    setupGetGmtime(&untouched, 0);
    EXPECT_EQ(untouched, 'x');
}

}  // namespace
