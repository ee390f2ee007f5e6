/*
 * Checks the conversion of text between the locale's charset and UTF-8, alone and across a
 * settings tree. The charset comes from a lookup of the locale name in the table that the global
 * CHARCONVTABLE points to. The base fixture therefore pins LC_ALL to "C" and puts the table
 * pointer back afterwards, which lets a test install its own table by plain assignment. The tree
 * fixture builds on this and fills a tree with Latin-1 bytes, so that each converted string can be
 * told from an untouched one.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "setup/text/Charset.h"
#include "setup/text/SettingsTree.h"

namespace {

// Takes over a heap string and frees it. Null becomes "<null>", since a std::string cannot be
// built from a null pointer and the comparison then fails with readable text.
std::string take(char* s) {
    std::string out = s ? s : "<null>";
    free(s);
    return out;
}

// Conversions read the locale from the environment at each call.
class CharsetTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* old = getenv("LC_ALL");
        // Remembers whether the variable was set at all, because unset and set to an empty string
        // must be restored differently.
        hadLcAll_ = old != nullptr;
        if (old)
            oldLcAll_ = old;
        // LC_ALL outranks LANG and the other locale variables, so the host's settings cannot
        // influence the results. The old value was copied before this, as setenv may invalidate
        // the pointer from getenv.
        setenv("LC_ALL", "C", 1);
        savedTable_ = CHARCONVTABLE;
    }
    void TearDown() override {
        // The table is a global, so without this a test's own table would still be in force for
        // the tests after it.
        CHARCONVTABLE = savedTable_;
        if (hadLcAll_)
            setenv("LC_ALL", oldLcAll_.c_str(), 1);
        else
            unsetenv("LC_ALL");
    }
    bool hadLcAll_ = false;
    std::string oldLcAll_;
    const char* savedTable_ = nullptr;
};

TEST_F(CharsetTest, BuiltInTableText) {
    EXPECT_STREQ(CHARCONVTABLE, "! This table maps the host's locale names to charsets.\n"
                                "!\n"
                                "C:\t\tISO_8859-1:1987\n"
                                "de:\t\tISO_8859-1:1987\n"
                                "en_US:\t\tISO_8859-1:1987\n"
                                "es:\t\tISO_8859-1:1987\n"
                                "fr:\t\tISO_8859-1:1987\n"
                                "iso_8859_1:\tISO_8859-1:1987\n"
                                "it:\t\tISO_8859-1:1987\n"
                                "ja:\t\tExtended_UNIX_Code_Packed_Format_for_Japanese\n"
                                "ja_JP.EUC:\tExtended_UNIX_Code_Packed_Format_for_Japanese\n"
                                "ja_JP.PCK:   Shift_JIS\n"
                                "japanese:\tExtended_UNIX_Code_Packed_Format_for_Japanese\n"
                                "ko:\t\tEUC-KR\n"
                                "ko.UTF-8:\tUTF-8\n"
                                "sv:\t\tISO_8859-1:1987\n"
                                "zh:\t\tGB2312\n"
                                "zh.UTF-8:\tUTF-8\n"
                                "zh_TW:\t\tcns11643_1\n");
}

// The full locale name is tried first, without regard to case, then the part before the
// underscore, then the default ISO_8859-1:1987. For "zh_TW.BIG5" no row fits, so "zh" is looked up
// and gives GB2312; the row zh_TW is not considered. A codeset suffix has no say of its own:
// "ko_KR.UTF-8" ends at "ko" and EUC-KR.
TEST_F(CharsetTest, LocaleLookup) {
    struct Case {
        const char* locale;
        const char* charset;
    } const cases[] = {
        {"ja_JP.PCK", "Shift_JIS"},
        {"JA", "Extended_UNIX_Code_Packed_Format_for_Japanese"},
        {"Ja_jp.euc", "Extended_UNIX_Code_Packed_Format_for_Japanese"},
        {"de_DE.UTF-8", "ISO_8859-1:1987"},       // through de
        {"en_GB.ISO8859-15", "ISO_8859-1:1987"},  // en has no row: default
        {"zh_TW.BIG5", "GB2312"},                 // through zh, not zh_TW
        {"zh_TW", "cns11643_1"},
        {"ko.UTF-8", "UTF-8"},
        {"ko_KR.UTF-8", "EUC-KR"},
        {"fr_CA.ISO8859-1", "ISO_8859-1:1987"},
        {"C", "ISO_8859-1:1987"},
        {"POSIX", "ISO_8859-1:1987"},
        {"", "ISO_8859-1:1987"},
        {"!", "ISO_8859-1:1987"},  // comment lines never match
    };
    for (const Case& c : cases)
        EXPECT_EQ(take(GetCharsetFromLocale(c.locale)), c.charset) << c.locale;
}

// Only the first colon of a row separates name from charset, so "xx:\tA:B c" gives "A:B c", inner
// space included. A matching row with an unusable charset, "8bit" or nothing, leads to the default
// and not to a later row of the same name.
TEST_F(CharsetTest, OtherTables) {
    struct Case {
        const char* table;
        const char* locale;
        const char* charset;
    } const cases[] = {
        {nullptr, "ja", "ISO_8859-1:1987"},
        {"\n!x\nxx: \t KOI8-R", "XX", "KOI8-R"},                  // last row without a line feed
        {"broken line\nxx:\tKOI8-R\n", "xx", "ISO_8859-1:1987"},  // a row without ':' ends the search
        {"xx:\t8bit\nxx:\tKOI8-R\n", "xx", "ISO_8859-1:1987"},    // first equal row decides
        {"xx:\n", "xx", "ISO_8859-1:1987"},
        {"xx:\tA:B c\n", "xx_YY", "A:B c"},
    };
    for (const Case& c : cases) {
        CHARCONVTABLE = c.table;
        EXPECT_EQ(take(GetCharsetFromLocale(c.locale)), c.charset) << (c.table ? c.table : "null");
    }
}

TEST_F(CharsetTest, LocaleName) { EXPECT_EQ(take(GetNormalizedLocaleName()), "C"); }

// In Latin-1 the letter is the one byte E9, in UTF-8 the two bytes C3 A9. An empty string gives an
// empty heap string, while null gives null, which is why the last two checks compare the pointer
// directly.
TEST_F(CharsetTest, LatinOneRoundTrip) {
    EXPECT_EQ(take(localToUTF8("caf\xe9")), "caf\xc3\xa9");
    EXPECT_EQ(take(UTF8ToLocal("caf\xc3\xa9")), "caf\xe9");
    EXPECT_EQ(take(localToUTF8("plain")), "plain");
    EXPECT_EQ(take(UTF8ToLocal("plain")), "plain");
    EXPECT_EQ(take(localToUTF8("")), "");
    EXPECT_EQ(take(UTF8ToLocal("")), "");
    EXPECT_EQ(localToUTF8(nullptr), nullptr);
    EXPECT_EQ(UTF8ToLocal(nullptr), nullptr);
}

TEST_F(CharsetTest, OtherCharsetsThroughTheTable) {
    // The locale stays "C"; giving its row another charset is enough to switch the conversion.
    CHARCONVTABLE = "C:\tShift_JIS\n";
    // U+3042 HIRAGANA A: 0x82 0xA0 in Shift_JIS.
    EXPECT_EQ(take(localToUTF8("\x82\xa0")), "\xe3\x81\x82");
    EXPECT_EQ(take(UTF8ToLocal("\xe3\x81\x82")), "\x82\xa0");
}

TEST_F(CharsetTest, UnknownCharsetGivesUnchangedCopy) {
    CHARCONVTABLE = "C:\tno-such-charset-anywhere\n";
    // The samples include a byte that is not valid UTF-8 and a pair that is, and neither may
    // change in either direction. The result is still a separate string for the caller to free.
    for (const char* text : {"caf\xe9", "caf\xc3\xa9", "ascii"}) {
        EXPECT_EQ(take(localToUTF8(text)), text);
        EXPECT_EQ(take(UTF8ToLocal(text)), text);
    }
}

TEST_F(CharsetTest, InvalidUtf8IsReplacedNotFatal) {
    // In order: bytes that UTF-8 never uses, a two-byte and a three-byte sequence cut short, an
    // overlong form of NUL, and an encoded surrogate. What replaces them is left open; the result
    // only has to exist and not be empty.
    for (const char* text : {"\xff\xfe", "a\xc3", "\xe3\x81", "\xc0\x80x", "\xed\xa0\x80"}) {
        char* out = UTF8ToLocal(text);
        ASSERT_NE(out, nullptr) << text;
        EXPECT_GT(strlen(out), 0u);
        free(out);
    }
}

// 0x7F is the last ASCII byte and 0x80 the first beyond it. Null and empty text count as ASCII.
TEST_F(CharsetTest, AsciiTest) {
    struct Case {
        const char* text;
        int ascii;
    } const cases[] = {
        {nullptr, 1}, {"", 1}, {"abc~\x7f", 1}, {"\xe9", 0}, {"abc\x80", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(isAsciiBuffer(c.text), c.ascii) << (c.text ? c.text : "null");
}

// Root: pairs Name, Other; list Items (a, b, c); capability Flag; section S
// with a pair and a list.
class TreeConversion : public CharsetTest {
protected:
    void SetUp() override {
        // Runs first so that the locale is already pinned when the tree is used.
        CharsetTest::SetUp();
        tree_ = ADM_pi_init(nullptr);
        ASSERT_NE(tree_, nullptr);
        ADM_pi_setValue(tree_, "N\xe9me", "v\xe9");
        ADM_pi_setValue(tree_, "Other", "o\xe9");
        // The literals are split because a hex escape takes in all hex digits after it: "\xe91"
        // would be read as one escape, not as E9 followed by "1". The three calls with the same
        // name build one list of three items.
        for (const char* item : {"\xe9"
                                 "1",
                                 "\xe9"
                                 "2",
                                 "\xe9"
                                 "3"})
            ADM_pi_setCapability(tree_, "Items", item);
        ADM_pi_setBoolean(tree_, "Fl\xe9g", "true");
        ADM_piTree* s = ADM_pi_addSection(tree_, "S\xe9");
        ASSERT_NE(s, nullptr);
        ADM_pi_setValue(s, "Inner", "i\xe9");
        ADM_pi_setCapability(s, "SubList", "s\xe9");
    }
    void TearDown() override {
        ADM_pi_done(tree_);
        CharsetTest::TearDown();
    }
    ADM_piTree* tree_ = nullptr;
};

TEST_F(TreeConversion, WholeTree) {
    // A null name selects the whole tree, sections included. The last argument gives the
    // direction: 1 towards UTF-8, 0 back to the local charset.
    ADM_pi_convertEncoding(tree_, nullptr, 1);
    EXPECT_STREQ(tree_->values[0], "v\xc3\xa9");
    EXPECT_STREQ(tree_->values[1], "o\xc3\xa9");
    ASSERT_EQ(tree_->lists[0].itemCount, 3);
    EXPECT_STREQ(tree_->lists[0].items[2], "\xc3\xa9"
                                           "3");
    ADM_piTree* s = tree_->sections[0].node;
    EXPECT_STREQ(ADM_pi_value(s, "Inner"), "i\xc3\xa9");
    EXPECT_STREQ(s->lists[0].items[0], "s\xc3\xa9");
    // Names, capabilities and section names stay as they were.
    EXPECT_STREQ(tree_->names[0], "N\xe9me");
    EXPECT_STREQ(tree_->lists[0].name, "Items");
    EXPECT_STREQ(tree_->capNames[0], "Fl\xe9g");
    EXPECT_STREQ(tree_->sections[0].name, "S\xe9");

    // Converting back must restore the original bytes, at the root as well as in the section.
    ADM_pi_convertEncoding(tree_, nullptr, 0);
    EXPECT_STREQ(tree_->values[0], "v\xe9");
    EXPECT_STREQ(ADM_pi_value(s, "Inner"), "i\xe9");
    EXPECT_STREQ(s->lists[0].items[0], "s\xe9");
}

TEST_F(TreeConversion, ByName) {
    // The name matches without case, so "items" finds "Items". Only that list is converted, and
    // the pair values keep their Latin-1 bytes.
    ADM_pi_convertEncoding(tree_, "items", 1);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(std::string(tree_->lists[0].items[i]), "\xc3\xa9" + std::to_string(i + 1));
    EXPECT_STREQ(tree_->values[0], "v\xe9");
    // Converted items are still found by the list's lookups.
    EXPECT_EQ(ADM_pi_canDo(tree_, "Items",
                           "\xc3\xa9"
                           "2"),
              1);

    ADM_pi_convertEncoding(tree_, "OTHER", 1);
    EXPECT_STREQ(tree_->values[1], "o\xc3\xa9");
    EXPECT_STREQ(tree_->values[0], "v\xe9");

    // Sections are not searched by name.
    ADM_pi_convertEncoding(tree_, "Inner", 1);
    EXPECT_STREQ(ADM_pi_value(tree_->sections[0].node, "Inner"), "i\xe9");
    // A null tree has to be tolerated; the test passes if the call returns.
    ADM_pi_convertEncoding(nullptr, nullptr, 1);
}

}  // namespace
