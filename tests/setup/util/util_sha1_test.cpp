/*
 * Checks the SHA-1 functions in three ways: against known digests, against the system's sha1sum
 * command, and against themselves when the same data is fed whole, in pieces or through a cloned
 * context. digestOf is the one-shot path, and its result serves as the reference for the piecewise
 * test. Digests are compared as lowercase hex text. The last tests cover null arguments and an
 * output buffer that is too short.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "setup/util/Sha1.h"

namespace {

// Writes the high half of a byte first: 0xa9 gives 10, then 9, so "a9".
std::string hex(const unsigned char* d, size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += digits[d[i] >> 4];
        s += digits[d[i] & 15];
    }
    return s;
}

std::string digestOf(const std::string& data) {
    unsigned char d[SHA1_LENGTH];
    // EXPECT and not ASSERT, because ASSERT returns without a value and so cannot be used in a
    // function that returns a string.
    EXPECT_EQ(
        SHA1_HashBuf(d, reinterpret_cast<const unsigned char*>(data.data()), static_cast<unsigned int>(data.size())),
        0);
    return hex(d, sizeof d);
}

TEST(Sha1, StandardVectors) {
    struct Case {
        std::string data;
        const char* digest;
    } const cases[] = {
        {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.data.size());
        EXPECT_EQ(digestOf(c.data), c.digest);
    }
}

// Lengths around the 56- and 64-byte padding boundaries, checked against the
// system's sha1sum.
TEST(Sha1, MatchesSystemToolOnRandomInput) {
    // The fixed seed gives the same lengths and bytes on each run, so a failure can be repeated.
    std::mt19937 rng(12345);
    char path[] = "/tmp/util_sha1_XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    // Only the reserved name is needed; the loop opens the file anew for each length.
    close(fd);
    // Padding takes at least nine bytes, one marker and eight for the length. So 55 just fills a
    // block (55 + 9 = 64) and 56 spills into another; 119 and 120 do the same one block later.
    std::vector<size_t> lengths = {1, 55, 56, 57, 63, 64, 65, 119, 120, 128, 1000, 4097};
    for (int i = 0; i < 8; ++i)
        lengths.push_back(rng() % 3000);
    for (size_t len : lengths) {
        SCOPED_TRACE(len);
        std::string data(len, '\0');
        for (char& ch : data)
            ch = static_cast<char>(rng());
        FILE* f = fopen(path, "wb");
        ASSERT_NE(f, nullptr);
        fwrite(data.data(), 1, data.size(), f);
        // Closing writes out what is still buffered, which must happen before sha1sum reads the
        // file.
        fclose(f);
        std::string cmd = std::string("sha1sum ") + path;
        FILE* p = popen(cmd.c_str(), "r");
        ASSERT_NE(p, nullptr);
        char line[128] = {};
        ASSERT_NE(fgets(line, sizeof line, p), nullptr);
        pclose(p);
        // sha1sum prints the 40 hex digits first and the file name after them.
        EXPECT_EQ(digestOf(data), std::string(line, 40));
    }
    unlink(path);
}

TEST(Sha1, PiecewiseUpdateAndCloneAgreeWithOneShot) {
    std::string data;
    for (int i = 0; i < 300; ++i)
        data += static_cast<char>(i * 7);
    const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());

    SHA1Context ctx;
    SHA1_Begin(&ctx);
    SHA1_Update(&ctx, bytes, 1);
    // One byte is already waiting, so 63 of these 70 complete a block and 7 stay behind. The clone
    // is therefore taken with a partly filled block, at byte 71 of 300.
    SHA1_Update(&ctx, bytes + 1, 70);
    SHA1Context fork = SHA1_Clone(ctx);
    SHA1_Update(&ctx, bytes + 71, 229);
    unsigned char d[SHA1_LENGTH];
    unsigned int written = 0;
    SHA1_End(&ctx, d, &written, sizeof d);
    EXPECT_EQ(written, 20u);
    EXPECT_EQ(hex(d, sizeof d), digestOf(data));

    // The clone went on independently from the same point.
    SHA1_End(&fork, d, &written, sizeof d);
    EXPECT_EQ(hex(d, sizeof d), digestOf(data.substr(0, 71)));

    // End restarted the state: the next message starts afresh.
    SHA1_Update(&ctx, reinterpret_cast<const unsigned char*>("abc"), 3);
    SHA1_End(&ctx, d, &written, sizeof d);
    EXPECT_EQ(hex(d, sizeof d), "a9993e364706816aba3e25717850c26c9cd0d89d");
}

TEST(Sha1, TextDigestAndNullArguments) {
    unsigned char d[SHA1_LENGTH];
    EXPECT_EQ(SHA1_Hash(d, "abc"), 0);
    EXPECT_EQ(hex(d, sizeof d), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(SHA1_Hash(nullptr, "abc"), 1);
    EXPECT_EQ(SHA1_Hash(d, nullptr), 1);
    EXPECT_EQ(SHA1_HashBuf(nullptr, d, 1), 1);
    // Null data is refused even with length 0, whereas an empty string has a digest.
    EXPECT_EQ(SHA1_HashBuf(d, nullptr, 0), 1);
}

TEST(Sha1DeathTest, ShortDigestBufferStops) {
    // In this style the child starts the test program afresh instead of going on from a fork of
    // the running process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    SHA1Context ctx;
    SHA1_Begin(&ctx);
    unsigned char d[SHA1_LENGTH];
    unsigned int written = 0;
    EXPECT_DEATH(SHA1_End(&ctx, d, &written, SHA1_LENGTH - 1), "maxDigestLen >= SHA1_LENGTH");
}

}  // namespace
