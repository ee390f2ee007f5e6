/*
 * Checks QVString as a value type: how empty strings are represented, how copies share one buffer,
 * and how assignment, comparison and concatenation treat null and overlapping input. The global
 * allocation operators are replaced for the whole program, so that one test can compare a counter
 * before and after each operation and see how many blocks it took.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <new>

#include "setup/text/QVString.h"

// Counts the allocations of the global operator new, so that a test can see
// how many blocks building a string takes.
namespace {
// Only ever goes up, as releases are not counted, so tests use the difference between two
// readings. It is not atomic and relies on the counted code running in one thread.
long g_allocations = 0;
}

void* operator new(std::size_t n) {
    ++g_allocations;
    // malloc(0) may return null, which would look like a failure, so a request for zero bytes asks
    // for one.
    if (void* p = std::malloc(n ? n : 1))
        return p;
    throw std::bad_alloc();
}
// Passing through the single-object form means that array allocations are counted as well.
void* operator new[](std::size_t n) { return operator new(n); }
// Memory comes from malloc, so every delete form has to end in free, including the sized ones that
// a compiler may call instead.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

// An empty string has no buffer at all, yet it equals both a null pointer and "".
void expectEmpty(const QVString& s) {
    EXPECT_EQ(s.data(), nullptr);
    EXPECT_EQ(s.length(), 0u);
    EXPECT_TRUE(s == static_cast<const char*>(nullptr));
    EXPECT_TRUE(s == "");
}

TEST(TextQVString, EmptyForms) {
    expectEmpty(QVString());
    expectEmpty(QVString(nullptr));
    expectEmpty(QVString(""));
    expectEmpty(QVString("abc", 0));
    // A negative length counts as zero, and a null text gives an empty string whatever length is
    // passed.
    expectEmpty(QVString("abc", -1));
    expectEmpty(QVString(nullptr, 4));
}

TEST(TextQVString, BuildFromCharacters) {
    struct Case {
        const char* text;
        int n;
        const char* expected;
    } cases[] = {
        {"abcdef", 3, "abc"},
        {"ab", 10, "ab"},
        {"abc", 3, "abc"},
        {"x", 1, "x"},
    };
    for (const Case& c : cases) {
        // The length is an upper limit: "ab" with 10 stops at its terminator and yields two
        // characters.
        QVString s(c.text, c.n);
        ASSERT_NE(s.data(), nullptr) << c.text;
        EXPECT_STREQ(s.data(), c.expected);
        EXPECT_EQ(s.length(), strlen(c.expected));
    }
}

TEST(TextQVString, ZeroLengthWithRepresentation) {
    // Unlike QVString(""), a positive length gives the string a buffer of its own even though no
    // character is copied. Code must therefore not take a non-null data() as proof of content;
    // equality treats both forms alike.
    QVString s("", 5);
    ASSERT_NE(s.data(), nullptr);
    EXPECT_STREQ(s.data(), "");
    EXPECT_EQ(s.length(), 0u);
    EXPECT_TRUE(s == "");
    EXPECT_TRUE(s == QVString());
}

TEST(TextQVString, CopiesShareAndOutliveEachOther) {
    QVString a;
    {
        QVString b("shared text");
        // From here a and b use one buffer, which must live until its last user is gone; a still
        // reads it after b and c have ended.
        a = b;
        EXPECT_EQ(a.data(), b.data());  // same buffer, no copy
        QVString c(b);
        EXPECT_EQ(c.data(), b.data());
        // Clearing detaches b alone and leaves the text to the other holders.
        b.clear();
        expectEmpty(b);
        EXPECT_STREQ(c.data(), "shared text");
    }
    EXPECT_STREQ(a.data(), "shared text");
    EXPECT_EQ(a.length(), 11u);
}

TEST(TextQVString, SelfAssignment) {
    QVString s("keep");
    const char* before = s.data();
    QVString& self = s;
    s = self;
    EXPECT_EQ(s.data(), before);
    // Assigning the string's own start changes nothing, not even the address.
    s = s.data();
    EXPECT_EQ(s.data(), before);
    EXPECT_STREQ(s.data(), "keep");
}

TEST(TextQVString, AssignmentReplaces) {
    QVString s("abc");
    s = QVString();
    expectEmpty(s);
    s = "new";
    EXPECT_STREQ(s.data(), "new");
    s = static_cast<const char*>(nullptr);
    expectEmpty(s);
    // Assigning a pointer into the string's own buffer must not read freed memory.
    s = "prefix-tail";
    // Skips the seven characters of "prefix-".
    s = s.data() + 7;
    EXPECT_STREQ(s.data(), "tail");
    EXPECT_EQ(s.length(), 4u);
}

TEST(TextQVString, Equality) {
    QVString abc("abc");
    struct Case {
        const char* other;
        bool equal;
    } cases[] = {
        {"abc", true}, {"abcd", false}, {"abd", false}, {"ab", false}, {"ABC", false}, {"", false}, {nullptr, false},
    };
    // "abcd" and "ab" test a common prefix in both directions, so neither length may decide a
    // match alone.
    for (const Case& c : cases) {
        EXPECT_EQ(abc == c.other, c.equal ? 1 : 0) << (c.other ? c.other : "(null)");
        EXPECT_EQ(abc != c.other, c.equal ? 0 : 1);
    }
    EXPECT_TRUE(abc == QVString("abc"));
    EXPECT_TRUE(abc != QVString());
    EXPECT_TRUE(QVString() == QVString());
    EXPECT_TRUE(QVString() != "x");
}

TEST(TextQVString, Concatenation) {
    QVString ab("ab");
    QVString cd("cd");
    EXPECT_STREQ((ab + cd).data(), "abcd");
    EXPECT_EQ((ab + cd).length(), 4u);
    EXPECT_STREQ((ab + ", o=x").data(), "ab, o=x");
    EXPECT_STREQ(("cn=" + cd).data(), "cn=cd");

    // Joining two empty strings gives the form without a buffer, not an allocated "".
    QVString nothing = QVString() + QVString();
    expectEmpty(nothing);
    // A null operand adds nothing, on either side.
    EXPECT_STREQ((ab + static_cast<const char*>(nullptr)).data(), "ab");
    EXPECT_STREQ((static_cast<const char*>(nullptr) + cd).data(), "cd");
    EXPECT_STREQ((QVString() + cd).data(), "cd");

    // The operands are untouched and still share nothing with the result.
    QVString joined = ab + cd;
    EXPECT_NE(joined.data(), ab.data());
    EXPECT_STREQ(ab.data(), "ab");
}

// Building and concatenating take one representation and one buffer;
// copying and assigning take nothing.
TEST(TextQVString, AllocationsPerOperation) {
    // Both operands are built before the counter is read, so their own blocks do not show up in
    // any case.
    QVString ab("ab");
    QVString cd("cd");
    struct Case {
        const char* what;
        // Lambdas without captures convert to plain function pointers, so the call itself
        // allocates nothing that would disturb the count.
        QVString (*make)(const QVString&, const QVString&);
        long blocks;
    } cases[] = {
        {"from characters", [](const QVString&, const QVString&) { return QVString("xyz"); }, 2},
        {"prefix", [](const QVString&, const QVString&) { return QVString("xyz", 2); }, 2},
        {"string + string", [](const QVString& a, const QVString& b) { return a + b; }, 2},
        {"string + text", [](const QVString& a, const QVString&) { return a + ", o=x"; }, 2},
        {"text + string", [](const QVString&, const QVString& b) { return "cn=" + b; }, 2},
        {"copy", [](const QVString& a, const QVString&) { return QVString(a); }, 0},
        {"assign",
         [](const QVString& a, const QVString&) {
             QVString s;
             s = a;
             return s;
         },
         0},
        {"empty + empty", [](const QVString&, const QVString&) { return QVString() + QVString(); }, 0},
    };
    for (const Case& c : cases) {
        long before = g_allocations;
        // The result is still alive when the counter is compared; returning it adds no blocks,
        // since even a real copy would only share the buffer.
        QVString made = c.make(ab, cd);
        EXPECT_EQ(g_allocations - before, c.blocks) << c.what;
    }
}

TEST(TextQVString, ConcatenatingConstructorTakesAtMostGivenLengths) {
    // Takes "ab" from the first text and "x" from the second, so the length is 2 + 1 = 3.
    QVString s("abcdef", 2, "xyz", 1);
    EXPECT_STREQ(s.data(), "abx");
    EXPECT_EQ(s.length(), 3u);
}

}  // namespace
