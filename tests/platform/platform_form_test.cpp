#include "platform/standin.h"

#include <gtest/gtest.h>

#include <chrono>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

TEST(CgiVars, GetBeginFirstValueWinsAndReplacesEarlierRequest) {
    ds_get_begin("InstanceName=one&InstanceName=two&id=a%00b");
    ASSERT_NE(ds_get_cgi_var("InstanceName"), nullptr);
    EXPECT_STREQ(ds_get_cgi_var("InstanceName"), "one");
    EXPECT_EQ(qvadm_cgi_var_length("id"), 3);  // NUL is seen through the length
    EXPECT_STREQ(ds_get_cgi_var("id"), "a");
    EXPECT_EQ(ds_get_cgi_var("instancename"), nullptr);  // names are exact
    EXPECT_EQ(qvadm_cgi_var_length("missing"), -1);
    ds_get_begin("other=1");
    EXPECT_EQ(ds_get_cgi_var("InstanceName"), nullptr);
    EXPECT_EQ(ds_get_cgi_var(nullptr), nullptr);
}

namespace {
FILE* bodyOf(const std::string& text) {
    FILE* f = tmpfile();
    fwrite(text.data(), 1, text.size(), f);
    rewind(f);
    return f;
}
}  // namespace

TEST(CgiVars, PostBody) {
    struct Case {
        const char* contentLength;  // null: unset
        std::string body;
        int rc;
        const char* name;  // expected InstanceName, null for none
    } cases[] = {
        // no CONTENT_LENGTH, no body: what stands on standard input is not read
        {nullptr, "InstanceName=slapd-b", 0, nullptr},
        {"", "InstanceName=x", 0, nullptr},
        {"21", "InstanceName=slapd-b\n", 0, "slapd-b\n"},
        {"20", "InstanceName=slapd-bXXXXX", 0, "slapd-b"},  // only CONTENT_LENGTH bytes
        {"0", "InstanceName=x", 0, nullptr},
        {"100", "InstanceName=short", -1, nullptr},  // the body ends before its length
        {"-1", "InstanceName=x", -1, nullptr},
        {"+5", "InstanceName=x", -1, nullptr},
        {" 5", "InstanceName=x", -1, nullptr},
        {"12abc", "InstanceName=x", -1, nullptr},
        {"99999999999", "InstanceName=x", -1, nullptr},
        {"18446744073709551621", "InstanceName=x", -1, nullptr},  // 2^64 + 5
        {"2097152", std::string(2 << 20, 'a'), -1, nullptr},      // no request is that large
    };
    for (const auto& c : cases) {
        if (c.contentLength)
            setenv("CONTENT_LENGTH", c.contentLength, 1);
        else
            unsetenv("CONTENT_LENGTH");
        ds_get_begin("InstanceName=stale");
        FILE* f = bodyOf(c.body);
        EXPECT_EQ(ds_post_begin(f), c.rc) << (c.contentLength ? c.contentLength : "unset");
        fclose(f);
        const char* got = ds_get_cgi_var("InstanceName");
        if (c.name) {
            ASSERT_NE(got, nullptr);
            EXPECT_STREQ(got, c.name);
        } else {
            EXPECT_EQ(got, nullptr);  // a refused body leaves no stale variables
        }
    }
    unsetenv("CONTENT_LENGTH");
    EXPECT_EQ(ds_post_begin(nullptr), -1);
}

TEST(CgiVars, PostBodyThatNeverComesEndsInTime) {
    // Standard input stays open and silent, as a client that hangs would leave it.
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    FILE* in = fdopen(p[0], "r");
    ASSERT_NE(in, nullptr);
    unsetenv("CONTENT_LENGTH");
    EXPECT_EQ(ds_post_begin(in), 0);  // nothing declared: nothing is waited for
    ASSERT_EQ(write(p[1], "Instance", 8), 8);
    setenv("CONTENT_LENGTH", "20", 1);
    qvadm_set_body_timeout_ms(200);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(ds_post_begin(in), -1);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(ds_get_cgi_var("Instance"), nullptr);
    qvadm_set_body_timeout_ms(10000);
    unsetenv("CONTENT_LENGTH");
    fclose(in);
    close(p[1]);
}
