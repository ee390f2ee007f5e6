/*
 * Checks Base64 encoding and decoding and the SHA-1 password values built on them. Two small
 * wrappers turn the buffer-based calls into strings, so that cases can be written as tables; they
 * also check the returned length and make a decoding failure visible as text. Random data is
 * compared with the system's base64 tool as an independent reference. The password tests work from
 * known digests and then damage the stored text in different ways.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "setup/util/Base64.h"
#include "setup/util/PasswordValue.h"
#include "setup/util/Sha1.h"

namespace {

// A column of -1 turns folding off; otherwise it is the position on the line where the output
// starts. Encoding needs four characters per three bytes, plus two per fold and a terminator,
// which twice the input plus 8 covers for the sizes used here.
std::string encode(const std::string& data, int column) {
    std::vector<char> out(data.size() * 2 + 8);
    int n = base64_encode(reinterpret_cast<const unsigned char*>(data.data()), out.data(),
                          static_cast<int>(data.size()), column);
    // The returned count leaves out the terminator.
    EXPECT_EQ(static_cast<size_t>(n), strlen(out.data()));
    return std::string(out.data(), static_cast<size_t>(n));
}

// Decoded bytes, or "<-1>" on an invalid text.
std::string decode(const char* text) {
    // Decoding yields at most three bytes per four characters, so the text length plus a little
    // slack is enough.
    std::vector<unsigned char> out(strlen(text) + 4);
    int n = base64_decode(text, out.data());
    if (n < 0)
        return "<" + std::to_string(n) + ">";
    return std::string(reinterpret_cast<char*>(out.data()), static_cast<size_t>(n));
}

// The last case uses bytes with the high bit set: ff fe fd splits into the six-bit values 63, 63,
// 59 and 61, which are "/", "/", "7" and "9".
TEST(Base64, EncodeSmallInputs) {
    struct Case {
        const char* in;
        const char* out;
    } const cases[] = {
        {"", ""}, {"a", "YQ=="}, {"ab", "YWI="}, {"abc", "YWJj"}, {"abcd", "YWJjZA=="}, {"\xff\xfe\xfd", "//79"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(encode(c.in, -1), c.out) << c.in;
        EXPECT_EQ(decode(c.out), c.in) << c.out;
    }
}

// In the case that gives "ab@", Y, W and J stand for 24, 22 and 9; with zero bits in fourth place
// the 24 bits are 61 62 40 in hex, and 40 is "@".
TEST(Base64, DecodeCases) {
    struct Case {
        const char* in;
        std::string out;
    } const cases[] = {
        {"", ""},
        {"YWJj", "abc"},
        {"YQ==", "a"},
        {"YWI=", "ab"},
        {"YQ==YWJj", "a"},  // "=" ends decoding
        {"YW*j", "<-1>"},   // outside the alphabet
        {"*WJj", "<-1>"},
        {"YWJ\xc3", "ab@"},   // fourth character is not checked; counts as zero bits
        {"YW\xc3j", "<-1>"},  // high-bit character among the first three
        {"YWJjZA", "abcd"},   // incomplete last groups decode as far as they go
        {"YWJjZGU", "abcde"},
        {"YWJjZ", "abc"},  // a lone character carries no whole byte
        {"YWJj*", "<-1>"},
        {"YWJj\nZA==", "<-1>"},  // line breaks are not part of the alphabet
    };
    for (const Case& c : cases)
        EXPECT_EQ(decode(c.in), c.out) << c.in;
}

// The input sits in an allocation of exactly its size, so a read past the
// terminator is caught by the address sanitizer.
TEST(Base64, IncompleteLastGroupStaysInsideText) {
    for (const char* text : {"Y", "YW", "YWJ", "YWJjZ", "YWJjZA", "YWJjZGU", "Y=", "YW="}) {
        // Counts the terminator, which is why the bound below uses n - 1. For "YWJjZGU" that is 7
        // characters: one full group gives 3 bytes, plus at most 2 from the rest, so 5.
        size_t n = strlen(text) + 1;
        char* exact = static_cast<char*>(malloc(n));
        memcpy(exact, text, n);
        unsigned char out[8];
        int got = base64_decode(exact, out);
        EXPECT_GE(got, 0) << text;
        EXPECT_LE(got, static_cast<int>(3 * ((n - 1) / 4) + 2)) << text;
        free(exact);
    }
}

// Sixty bytes encode to 80 characters. The break comes after 77 and adds a newline and a space,
// which makes 82; taking those two out must give back the unfolded text.
TEST(Base64, FoldsLongLines) {
    std::string sixty(60, 'x');
    std::string out = encode(sixty, 0);
    ASSERT_EQ(out.size(), 82u);
    EXPECT_EQ(out.find('\n'), 77u);
    EXPECT_EQ(out.substr(77, 2), "\n ");
    EXPECT_EQ(out.substr(0, 77) + out.substr(79), encode(sixty, -1));

    // Starting mid-line folds sooner; continuation lines hold at most 77 too.
    std::string longer = encode(std::string(200, 'y'), 70);
    size_t first = longer.find('\n');
    // Starting at column 70 leaves room for 7 characters before the limit of 77.
    EXPECT_EQ(first, 7u);
    size_t next = longer.find('\n', first + 1);
    // The leading space counts toward the 77, so a continuation line carries 76 characters of
    // data.
    EXPECT_EQ(next - (first + 1), 77u);
    EXPECT_EQ(longer[first + 1], ' ');
}

TEST(Base64, MatchesSystemToolOnRandomInput) {
    // A fixed seed makes a failing round repeatable.
    std::mt19937 rng(777);
    char path[] = "/tmp/util_base64_XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    // Only the unique name is needed; each round reopens the file for writing, which truncates it.
    close(fd);
    for (int round = 0; round < 20; ++round) {
        // The first three rounds are resized to 1, 2 and 3 bytes so that each padding form ("==",
        // "=" and none) is certain to occur. Later rounds have 1 to 500 bytes.
        std::string data(rng() % 500 + (round < 3 ? 0 : 1), '\0');
        if (round < 3)
            data.resize(static_cast<size_t>(round) + 1);
        for (char& ch : data)
            ch = static_cast<char>(rng());
        SCOPED_TRACE(data.size());
        FILE* f = fopen(path, "wb");
        ASSERT_NE(f, nullptr);
        fwrite(data.data(), 1, data.size(), f);
        fclose(f);
        // The option -w0 stops the tool from wrapping its output, to match the unfolded form asked
        // of encode.
        std::string cmd = std::string("base64 -w0 ") + path;
        FILE* p = popen(cmd.c_str(), "r");
        ASSERT_NE(p, nullptr);
        std::string expected;
        char buf[256];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0)
            expected.append(buf, n);
        pclose(p);
        std::string ours = encode(data, -1);
        EXPECT_EQ(ours, expected);
        EXPECT_EQ(decode(ours.c_str()), data);
    }
    unlink(path);
}

TEST(Base64, FlatNamesForward) {
    char out[16];
    EXPECT_EQ(setupBase64_Encode(reinterpret_cast<const unsigned char*>("abc"), out, 3, -1), 4);
    EXPECT_STREQ(out, "YWJj");
    unsigned char bytes[8];
    EXPECT_EQ(setupBase64_decode("YWJj", bytes), 3);
    EXPECT_EQ(memcmp(bytes, "abc", 3), 0);
    EXPECT_EQ(setupBase64_decode("*", bytes), -1);
}

// A SHA-1 digest has 20 bytes, and 20 bytes make seven groups of four characters, hence the length
// 28. Each returned value is owned by the caller and released with free.
TEST(PasswordValue, EncodeAndCompare) {
    struct Case {
        const char* password;
        const char* value;
    } const cases[] = {
        {"", "2jmj7l5rSw0yVb/vlWAYkK/YBwk="},  // digest of zero bytes
        {"abc", "qZk+NkcGgWq6PiVxeFDCbJzQ2J0="},
        {"secret", "5ee5B1HluIufM5RQsiaJInF/CgC="},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.password);
        char* value = sha1_pw_enc(c.password);
        ASSERT_NE(value, nullptr);
        EXPECT_STREQ(value, c.value);
        EXPECT_EQ(strlen(value), 28u);
        EXPECT_EQ(sha1_pw_cmp(c.password, value), 0);
        EXPECT_NE(sha1_pw_cmp("other", value), 0);
        free(value);
        value = setupSHA1_pw_enc(c.password);
        EXPECT_STREQ(value, c.value);
        EXPECT_EQ(setupSHA1_pw_cmp(c.password, value), 0);
        free(value);
    }
}

// The stored text must decode to exactly 20 bytes. Its first 24 characters give 18, and the last
// group normally adds 2; with "*" in place of "=" it adds 3, so the value is refused for its
// length of 21.
TEST(PasswordValue, RejectsMalformedStoredValues) {
    struct Case {
        const char* stored;
        int expected;
    } const cases[] = {
        {"qZk+NkcGgWq6PiVxeFDCbJzQ2J0=", 0},
        {"qZk+NkcGgWq6PiVxeFDCbJzQ2J0=AA", 1},  // 30 characters
        {"qZk+NkcGgWq6PiVxeFDCbJzQ", 1},        // 18 bytes
        {"qZk+NkcGgWq6PiVxeFDCbJzQ2J0*", 1},    // unchecked fourth character: 21 bytes
        {"qZk+NkcGgWq6PiVxeFDCbJzQ2J*=", 1},    // invalid among the first three
        {"", 1},
        {"YWJj", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        // The 1 in the table means any nonzero result, since only equality with 0 is checked.
        int r = sha1_pw_cmp("abc", c.stored);
        if (c.expected == 0)
            EXPECT_EQ(r, 0);
        else
            EXPECT_NE(r, 0);
    }
    std::string longValue(100, 'A');
    // A hundred characters would decode to 75 bytes, far more than a digest holds.
    EXPECT_EQ(sha1_pw_cmp("abc", longValue.c_str()), 1);
    EXPECT_EQ(sha1_pw_cmp(nullptr, "qZk+NkcGgWq6PiVxeFDCbJzQ2J0="), 1);
    EXPECT_EQ(sha1_pw_cmp("abc", nullptr), 1);
    EXPECT_EQ(sha1_pw_enc(nullptr), nullptr);
}

}  // namespace
