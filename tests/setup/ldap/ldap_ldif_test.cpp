// Reading LDIF files entry by entry.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "setup/ldap/LdifEntry.h"

namespace {

using Attributes = std::vector<std::pair<std::string, std::vector<std::string>>>;

// The entry the object holds, in set order.
Attributes contents(const NVPair& entry) {
    Attributes out;
    for (int i = 0; i < entry.numList(); ++i) {
        const char* name = entry.list(i);
        std::vector<std::string> values;
        for (int j = 0; j < entry.numListItems(name); ++j)
            values.emplace_back(entry.getListItem(name, j));
        out.emplace_back(name, values);
    }
    return out;
}

class LdifFile : public testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/ldif_test_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        for (const auto& f : files_)
            std::remove(f.c_str());
        rmdir(dir_.c_str());
    }
    std::string write(const std::string& text) {
        std::string path = dir_ + "/f" + std::to_string(files_.size()) + ".ldif";
        std::ofstream(path, std::ios::binary) << text;
        files_.push_back(path);
        return path;
    }
    // Every entry of `text` in file order.
    std::vector<Attributes> readAll(const std::string& text) {
        LdifEntry ldif(write(text).c_str());
        std::vector<Attributes> entries;
        while (ldif.nextEntry() == 0)
            entries.push_back(contents(ldif));
        EXPECT_EQ(ldif.nextEntry(), -1);  // stays at the end
        return entries;
    }

    std::string dir_;
    std::vector<std::string> files_;
};

struct Case {
    const char* what;
    std::string text;
    std::vector<Attributes> entries;
};

TEST_F(LdifFile, ReadsEntriesAsWritten) {
    const std::vector<Case> cases = {
        {"two entries, one blank line between",
         "dn: cn=a, o=x\ncn: a\n\ndn: cn=b, o=x\ncn: b\n",
         {{{"dn", {"cn=a, o=x"}}, {"cn", {"a"}}}, {{"dn", {"cn=b, o=x"}}, {"cn", {"b"}}}}},
        {"leading blank and comment lines, comment inside an entry",
         "\n\n# head\n  \ndn: cn=a\n# inside\ncn: a\n",
         {{{"dn", {"cn=a"}}, {"cn", {"a"}}}}},
        {"continuation lines; the fold marker is the only blank removed",
         "description: first\n second\n  third\n\tnot folded: x\n",
         {{{"description", {"firstsecond third"}}, {"not folded", {"x"}}}}},
        {"Base64 value kept as written",
         "cn:: YsOk\n", {{{"cn", {": YsOk"}}}}},
        {"last line without a line break", "cn: abc", {{{"cn", {"abc"}}}}},
        {"CRLF line breaks, a line of only CR is blank",
         "dn: cn=a\r\ncn: a\r\n\r\ncn: b \r\n", {{{"dn", {"cn=a"}}, {"cn", {"a"}}}, {{"cn", {"b "}}}}},
        {"a CR inside a line stays", "cn: a\rb\n", {{{"cn", {"a\rb"}}}}},
        {"a line of blanks ends the entry", "cn: a\n   \t\ncn: b\n", {{{"cn", {"a"}}}, {{"cn", {"b"}}}}},
        {"name stripped, value keeps trailing blanks", "\tsn \t:  x y  \n", {{{"sn", {"x y  "}}}}},
        {"names and repeated values compare without case",
         "objectClass: top\nobjectclass: Person\nOBJECTCLASS: TOP\ncn: a\nCN: b\n",
         {{{"objectClass", {"top", "Person"}}, {"cn", {"a", "b"}}}}},
        {"a line without a colon is skipped and ends the pending value",
         "cn: a\nno colon here\n continued\nsn: b\n", {{{"cn", {"a"}}, {"sn", {"b"}}}}},
        {"an empty name drops its value but makes an entry", ": lost\n\ncn: a\n", {{}, {{"cn", {"a"}}}}},
        {"a high-bit byte is no white space", "cn: \xa0x\n\xa0\nsn: y\n", {{{"cn", {"\xa0x"}}, {"sn", {"y"}}}}},
        {"nothing but comments and blank lines", "# a\n\n \n#b", {}},
        {"empty file", "", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(readAll(c.text), c.entries);
    }
}

TEST_F(LdifFile, LinesHaveNoLengthLimit) {
    std::string longValue(100000, 'v');
    longValue += "end";
    auto entries = readAll("dn: cn=long\ndescription: " + longValue + "\n " + longValue + "\n");
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0][1].second, std::vector<std::string>{longValue + longValue});
}

TEST_F(LdifFile, OpeningAndRestarting) {
    LdifEntry none;
    EXPECT_EQ(none.nextEntry(), -1);
    LdifEntry nullPath(nullptr);
    EXPECT_EQ(nullPath.nextEntry(), -1);
    LdifEntry missing((dir_ + "/missing.ldif").c_str());
    EXPECT_EQ(missing.nextEntry(), -1);

    std::string path = write("cn: one\n\ncn: two\n");
    LdifEntry ldif;
    EXPECT_EQ(ldif.read(nullptr), -1);
    EXPECT_EQ(ldif.read(path.c_str()), 0);
    EXPECT_STREQ(ldif.getListItem("cn", 0), "one");
    EXPECT_EQ(ldif.nextEntry(), 0);
    EXPECT_EQ(ldif.read(path.c_str()), 0);  // starts over on the same file
    EXPECT_STREQ(ldif.getListItem("cn", 0), "one");
    EXPECT_EQ(ldif.read((dir_ + "/missing.ldif").c_str()), -1);
    EXPECT_EQ(ldif.nextEntry(), -1);
    EXPECT_EQ(ldif.numList(), 0);  // a failed read leaves no entry behind
}

TEST(LdifText, BlankAndStrip) {
    EXPECT_TRUE(LdifEntry::isBlank(""));
    EXPECT_TRUE(LdifEntry::isBlank(" \t\r\n\v\f"));
    EXPECT_FALSE(LdifEntry::isBlank(" x "));
    EXPECT_FALSE(LdifEntry::isBlank(" \xa0"));

    struct Strip {
        const char* in;
        int trailing;
        const char* out;
    };
    for (const Strip& s : {Strip{"  a b \t", 1, "a b"}, Strip{"  a b \t", 0, "a b \t"}, Strip{"", 1, ""},
                           Strip{" \t ", 1, ""}, Strip{"\xa0 x \xa0", 1, "\xa0 x \xa0"}, Strip{"x", 1, "x"}}) {
        std::string text = s.in;
        LdifEntry::stripBlank(text.data(), s.trailing);
        EXPECT_STREQ(text.c_str(), s.out) << '"' << s.in << '"';
    }
}

}  // namespace
