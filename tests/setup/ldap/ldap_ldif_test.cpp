// Reading LDIF files entry by entry.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "setup/ldap/LdifEntry.h"
#include "tests/setup/ldap/LdifTestDirectory.h"
#include "tests/support/ScratchDir.h"
#include "tests/support/SlapdSandbox.h"
#include "tests/support/TestFiles.h"

namespace {

using Attributes = std::vector<std::pair<std::string, std::vector<std::string>>>;

// The entry the object holds, in set order.
Attributes contents(const NVPair& entry) {
    // Turns an entry into plain vectors so that whole entries compare with ==. Attribute order and
    // value order both count, and "dn" appears as an attribute like the others. An entry without
    // attributes gives an empty vector, which still differs from no entry at all.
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

// Writes each test text to a file of its own in a scratch directory and reads it back through
// LdifEntry, so the cases go through real file input.
class LdifFile : public testing::Test {
protected:
    // A fatal failure in SetUp keeps the test body from running, so the tests can rely on the
    // directory being there.
    void SetUp() override { ASSERT_FALSE(dir_.path().empty()); }
    std::string write(const std::string& text) {
        // The counter gives every call a new name (f0.ldif, f1.ldif, ...), so a later write never
        // replaces a file that a reader may still have open.
        std::string path = dir_ / ("f" + std::to_string(files_++) + ".ldif");
        // Binary mode keeps CR and LF bytes exactly as given. The stream is a temporary, so it is
        // flushed and closed at the end of this statement, before the path is returned.
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    // Every entry of `text` in file order.
    std::vector<Attributes> readAll(const std::string& text) {
        // The constructor opens the file but does not load an entry; the first nextEntry call does
        // that. This differs from read(), which loads the first entry itself.
        LdifEntry ldif(write(text).c_str());
        std::vector<Attributes> entries;
        while (ldif.nextEntry() == 0)
            entries.push_back(contents(ldif));
        EXPECT_EQ(ldif.nextEntry(), -1);  // stays at the end
        return entries;
    }

    qvtest::ScratchDir dir_{"ldif_test"};
    int files_ = 0;
};

// One input text with the entries expected from it; `what` names the row in a failure message.
struct Case {
    const char* what;
    std::string text;
    std::vector<Attributes> entries;
};

TEST_F(LdifFile, ReadsEntriesAsWritten) {
    // Some rows worked through: in the fold row exactly one blank is removed per continuation
    // line, so "first", " second" and "  third" join to "firstsecond third", while a tab does not
    // mark a fold and starts a new attribute. In the Base64 row the line splits at its first
    // colon, so the second one stays in the value. In the row on case, "TOP" is dropped as a
    // repeat of "top", and the first spelling of a name is the one kept.
    const std::vector<Case> cases = {
        {"two entries, one blank line between",
         "dn: cn=a, o=x\ncn: a\n\ndn: cn=b, o=x\ncn: b\n",
         {{{"dn", {"cn=a, o=x"}}, {"cn", {"a"}}}, {{"dn", {"cn=b, o=x"}}, {"cn", {"b"}}}}},
        {"leading blank and comment lines, comment inside an entry",
         "\n\n# head\n  \ndn: cn=a\n# inside\ncn: a\n",
         {{{"dn", {"cn=a"}}, {"cn", {"a"}}}}},
        {"a value folded twice across the first read-ahead block",
         "description: " + std::string(100, 'a') + "\n " + std::string(100, 'b') + "\n " + std::string(100, 'c') +
             "\ncn: x\n",
         {{{"description", {std::string(100, 'a') + std::string(100, 'b') + std::string(100, 'c')}}, {"cn", {"x"}}}}},
        {"continuation lines; the fold marker is the only blank removed",
         "description: first\n second\n  third\n\tnot folded: x\n",
         {{{"description", {"firstsecond third"}}, {"not folded", {"x"}}}}},
        {"Base64 value kept as written", "cn:: YsOk\n", {{{"cn", {": YsOk"}}}}},
        {"last line without a line break", "cn: abc", {{{"cn", {"abc"}}}}},
        {"CRLF line breaks, a line of only CR is blank",
         "dn: cn=a\r\ncn: a\r\n\r\ncn: b \r\n",
         {{{"dn", {"cn=a"}}, {"cn", {"a"}}}, {{"cn", {"b "}}}}},
        {"a CR inside a line stays", "cn: a\rb\n", {{{"cn", {"a\rb"}}}}},
        {"a line of blanks ends the entry", "cn: a\n   \t\ncn: b\n", {{{"cn", {"a"}}}, {{"cn", {"b"}}}}},
        {"name stripped, value keeps trailing blanks", "\tsn \t:  x y  \n", {{{"sn", {"x y  "}}}}},
        {"names and repeated values compare without case",
         "objectClass: top\nobjectclass: Person\nOBJECTCLASS: TOP\ncn: a\nCN: b\n",
         {{{"objectClass", {"top", "Person"}}, {"cn", {"a", "b"}}}}},
        {"a line without a colon is skipped and ends the pending value",
         "cn: a\nno colon here\n continued\nsn: b\n",
         {{{"cn", {"a"}}, {"sn", {"b"}}}}},
        {"an empty name drops its value but makes an entry", ": lost\n\ncn: a\n", {{}, {{"cn", {"a"}}}}},
        {"a high-bit byte is no white space", "cn: \xa0x\n\xa0\nsn: y\n", {{{"cn", {"\xa0x"}}, {"sn", {"y"}}}}},
        {"nothing but comments and blank lines", "# a\n\n \n#b", {}},
        {"empty file", "", {}},
    };
    // An expected {} means no entries, while {{}} would mean one entry without attributes. The row
    // with the empty name relies on that difference.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(readAll(c.text), c.entries);
    }
}

TEST_F(LdifFile, LinesHaveNoLengthLimit) {
    // Each line carries a value of 100003 characters, and the fold joins two of them to 200006.
    // The "end" marker makes a cut or shifted piece visible, which a run of equal letters would
    // hide.
    std::string longValue(100000, 'v');
    longValue += "end";
    auto entries = readAll("dn: cn=long\ndescription: " + longValue + "\n " + longValue + "\n");
    // Stops the test before the indexing below could go out of range.
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0][1].second, std::vector<std::string>{longValue + longValue});
}

// Enough entries that lines, folded values and entry ends fall on every
// kind of boundary of the reader's read-ahead.
TEST_F(LdifFile, ManyEntriesAcrossReadAheadBoundaries) {
    // All entries go into one file, so each entry's position depends on the lengths of those
    // before it.
    std::string text;
    std::vector<Attributes> expected;
    for (int i = 0; i < 12000; ++i) {
        std::string n = std::to_string(i);
        // Head lengths run from 0 to 96 and tail lengths from 1 to 131. Since 97 and 131 are
        // distinct primes, a pair of lengths repeats only after 97 * 131 = 12707 entries, more
        // than the 12000 written, so no two entries share the same pair.
        std::string head(static_cast<size_t>(i % 97), 'h');
        std::string tail(static_cast<size_t>(1 + (i * 7) % 131),
                         't');  // a fold line of only its blank would be a blank line
        // Line ends are mixed on purpose: CRLF after the dn, LF elsewhere. Every fifth entry also
        // puts a comment between a value and a further continuation line, which must not end the
        // value. For i = 100 the description is 3 times "h", 46 times "t", then "100".
        text += "dn: cn=" + n + "\r\n# c\ncn: " + n + "\ndescription: " + head + "\n " + tail + "\n" +
                (i % 5 == 0 ? "# between\n " + n + "\n" : "") + "\n";
        expected.push_back({{"dn", {"cn=" + n}}, {"cn", {n}}, {"description", {head + tail + (i % 5 == 0 ? n : "")}}});
    }
    EXPECT_EQ(readAll(text), expected);
}

TEST_F(LdifFile, OpeningAndRestarting) {
    // Without an open file, nextEntry reports the same -1 as at the end of a file, whether no
    // path, a null path or a missing file was given.
    LdifEntry none;
    EXPECT_EQ(none.nextEntry(), -1);
    LdifEntry nullPath(nullptr);
    EXPECT_EQ(nullPath.nextEntry(), -1);
    LdifEntry missing((dir_ / "missing.ldif").c_str());
    EXPECT_EQ(missing.nextEntry(), -1);

    std::string path = write("cn: one\n\ncn: two\n");
    LdifEntry ldif;
    EXPECT_EQ(ldif.read(nullptr), -1);
    // read() opens the file and loads its first entry in one step, so "one" is there without a
    // call to nextEntry, and the next call moves on to "two".
    EXPECT_EQ(ldif.read(path.c_str()), 0);
    EXPECT_STREQ(ldif.getListItem("cn", 0), "one");
    EXPECT_EQ(ldif.nextEntry(), 0);
    EXPECT_EQ(ldif.read(path.c_str()), 0);  // starts over on the same file
    EXPECT_STREQ(ldif.getListItem("cn", 0), "one");
    // The failed read also lets go of the file read before. Its second entry was still unread at
    // this point, yet nextEntry must not deliver it.
    EXPECT_EQ(ldif.read((dir_ / "missing.ldif").c_str()), -1);
    EXPECT_EQ(ldif.nextEntry(), -1);
    EXPECT_EQ(ldif.numList(), 0);  // a failed read leaves no entry behind
}

// Only regular files are read: a FIFO would block, a device never ends.
TEST_F(LdifFile, SpecialFilesAreRefusedAtOnce) {
    std::string fifo = dir_ / "fifo.ldif", zero = dir_ / "zero.ldif";
    // Opening a FIFO for reading normally waits for a writer, and none ever comes here.
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
    ASSERT_EQ(0, symlink("/dev/zero", zero.c_str()));
    // The list covers a FIFO, a link to a device, the device itself and a directory. The link
    // shows that the check looks at the target, not at the link.
    for (const std::string& path : {fifo, zero, std::string("/dev/zero"), dir_.path()}) {
        SCOPED_TRACE(path);
        // The clock covers both ways of opening, the constructor and read(), so neither may wait
        // or start reading endless data.
        auto start = std::chrono::steady_clock::now();
        LdifEntry opened(path.c_str());
        EXPECT_FALSE(opened.isOpen());
        EXPECT_EQ(opened.nextEntry(), -1);
        LdifEntry reread;
        EXPECT_EQ(reread.read(path.c_str()), -1);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    }
    std::string link = dir_ / "link.ldif";
    // The counterpart to the refused link above: the target is a regular file, so following links
    // has to stay possible.
    ASSERT_EQ(0, symlink(write("cn: one\n").c_str(), link.c_str()));
    LdifEntry linked;
    EXPECT_EQ(linked.read(link.c_str()), 0) << "a link to a regular file is read";
}

TEST(LdifText, BlankAndStrip) {
    EXPECT_TRUE(LdifEntry::isBlank(""));
    EXPECT_TRUE(LdifEntry::isBlank(" \t\r\n\v\f"));
    EXPECT_FALSE(LdifEntry::isBlank(" x "));
    // 0xa0 is a no-break space in Latin-1 and also occurs inside UTF-8 sequences. Treating it as
    // white space would damage such text, so only the ASCII blanks count.
    EXPECT_FALSE(LdifEntry::isBlank(" \xa0"));

    // `trailing` picks the ends to strip: 1 strips both, 0 strips the front alone.
    struct Strip {
        const char* in;
        int trailing;
        const char* out;
    };
    for (const Strip& s : {Strip{"  a b \t", 1, "a b"}, Strip{"  a b \t", 0, "a b \t"}, Strip{"", 1, ""},
                           Strip{" \t ", 1, ""}, Strip{"\xa0 x \xa0", 1, "\xa0 x \xa0"}, Strip{"x", 1, "x"}}) {
        std::string text = s.in;
        // Edits the buffer in place without the string object knowing, so text.size() stays at the
        // old length. The comparison therefore goes through c_str(), which stops at the new
        // terminator.
        LdifEntry::stripBlank(text.data(), s.trailing);
        EXPECT_STREQ(text.c_str(), s.out) << '"' << s.in << '"';
    }
}

// ---- Against a real export: the output of slapcat.

std::string base64Decode(const std::string& text) {
    // The position of a character in this string is its 6-bit value, so the order must not change.
    static const std::string digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    unsigned bits = 0;
    int count = 0;
    for (char c : text) {
        size_t d = digits.find(c);
        if (d == std::string::npos)
            continue;  // padding and blanks
        // Each digit adds 6 bits and a byte leaves as soon as 8 are pending. Over four digits
        // `count` goes 6, 12 to 4, 10 to 2, 8 to 0, giving three bytes. Older bits pile up in
        // `bits` but the 0xff mask removes them, and bits left over at the end are dropped.
        bits = (bits << 6) | static_cast<unsigned>(d);
        count += 6;
        if (count >= 8) {
            count -= 8;
            out += static_cast<char>((bits >> count) & 0xff);
        }
    }
    return out;
}

// A value as the reader keeps it: the Base64 form starts with the second colon.
std::string decoded(const std::string& value) {
    // The blank after the colon is still in the text passed on, and the decoder skips it. The test
    // for a colon is unambiguous because LDIF writes a value that itself begins with a colon in
    // Base64.
    return !value.empty() && value[0] == ':' ? base64Decode(value.substr(1)) : value;
}

// Builds the data the server is loaded with, parents before children: four fixed entries and
// thirty generated ones, 34 in all, the number SetUp checks for.
std::string people() {
    std::string ldif =
        "dn: o=QuorvaneRoot\nobjectClass: organization\no: QuorvaneRoot\n\n"
        "dn: ou=people, o=QuorvaneRoot\nobjectClass: organizationalUnit\nou: people\n\n"
        // Base64 in the export: a leading and a trailing blank, UTF-8 text,
        // binary data, a password and a DN that is not ASCII.
        "dn: cn=Special, ou=people, o=QuorvaneRoot\nobjectClass: inetOrgPerson\ncn: Special\nsn: Case\n"
        "description:: IGxlYWRpbmcgc3BhY2U=\ndescription:: dHJhaWxpbmcgc3BhY2Ug\n"
        "description:: R3LDvMOfZSBhdXMgS8O2bG4=\njpegPhoto:: AAH//kpGSUYAYmluYXJ5\nuserPassword: secret\n\n"
        "dn:: Y249SsO8cmdlbiBHcm/DnyxvdT1wZW9wbGUsbz1RdW9ydmFuZVJvb3Q=\nobjectClass: inetOrgPerson\n"
        "cn:: SsO8cmdlbiBHcm/Dnw==\nsn: Gross\n\n";
    // Long values, so that the export folds some of them right before a blank.
    for (int k = 50; k < 80; ++k) {
        // The run of "x" grows by one per entry, from 50 to 79, so the blank after it moves one
        // column each time. At least one of them then lands right behind the export's fold column.
        std::string n = std::to_string(k);
        ldif += "dn: cn=Person " + n + ", ou=people, o=QuorvaneRoot\nobjectClass: inetOrgPerson\ncn: Person " + n +
                "\nsn: S" + n + "\ndescription: " + std::string(static_cast<size_t>(k), 'x') + " " +
                std::string(60, 'y') + " z\nmail: p" + n + "@example.com\ntelephoneNumber: +1 555 01" + n + "\n\n";
    }
    return ldif;
}

// Compares two views of the same data: the file slapcat writes and the answers of the running
// server over LDAP. The reader under test sits only on the file side, so a mistake in it shows as
// a difference.
class SlapcatExport : public testing::Test {
protected:
    // Runs before each test, so every test gets its own server and a fresh export. The fatal
    // checks keep a test from running on a half-built state.
    void SetUp() override {
        qvtest::SlapdOptions o;
        o.database("o=QuorvaneRoot").ldif(people());
        server_.reset(new qvtest::SlapdServer(o));
        std::string why;
        ASSERT_TRUE(server_->start(&why)) << why;
        exportPath_ = server_->dir() + "/export.ldif";
        std::string out;
        ASSERT_EQ(qvtest::runProgram({"/usr/sbin/slapcat", "-f", server_->dir() + "/slapd.conf", "-b", "o=QuorvaneRoot",
                                      "-l", exportPath_},
                                     &out),
                  0)
            << out;
        export_ = qvtest::readFile(exportPath_);

        // "*" asks for the user attributes and "+" for the operational ones. Both are needed
        // because slapcat exports both, and each exported attribute is looked up in this result.
        const char* const all[] = {"*", "+", nullptr};
        const std::string url = server_->url();
        all_ = ldiftest::search(url, server_->rootDN(), server_->rootPassword(), "o=QuorvaneRoot", LDAP_SCOPE_SUBTREE,
                                all);
        // Without an attribute list the server returns user attributes only, the set that must be
        // present in every entry read.
        user_ = ldiftest::search(url, server_->rootDN(), server_->rootPassword(), "o=QuorvaneRoot", LDAP_SCOPE_SUBTREE);
        ASSERT_EQ(all_.size(), 34u);
    }

    // Reads `text` entry by entry and compares each entry with the server's
    // view: every attribute of the export with its values, every user
    // attribute present.
    void expectServerView(const std::string& text) {
        // Each call writes the same file again, and opening it truncates the earlier text, so one
        // test can check several variants in turn.
        std::string path = server_->dir() + "/variant.ldif";
        std::ofstream(path, std::ios::binary) << text;
        LdifEntry ldif(path.c_str());
        size_t entries = 0;
        while (ldif.nextEntry() == 0) {
            ++entries;
            ASSERT_EQ(ldif.numListItems("dn"), 1);
            // The DN may be in Base64 and its case may differ, so it is decoded and lowered before
            // it serves as the lookup key.
            const std::string dn = ldiftest::lower(decoded(ldif.getListItem("dn", 0)));
            SCOPED_TRACE(dn);
            // Has to be fatal: at() on the next line would throw for an unknown DN. The check on
            // the attribute name below guards its at() in the same way.
            ASSERT_EQ(all_.count(dn), 1u);
            const ldiftest::Values& server = all_.at(dn);
            for (int i = 0; i < ldif.numList(); ++i) {
                const std::string name = ldiftest::lower(ldif.list(i));
                if (name == "dn")
                    continue;
                // Values are decoded and then compared as a list, so a lost, extra or reordered
                // value fails as well.
                std::vector<std::string> values;
                for (int j = 0; j < ldif.numListItems(ldif.list(i)); ++j)
                    values.push_back(decoded(ldif.getListItem(ldif.list(i), j)));
                ASSERT_EQ(server.count(name), 1u) << name;
                EXPECT_EQ(values, server.at(name)) << name;
            }
            // The other direction: the loop above sees only what was read, so an attribute the
            // reader dropped would go unnoticed there. Names are enough here, since the values of
            // those present were already compared.
            for (const auto& attribute : user_.at(dn))
                EXPECT_TRUE(ldif.listExists(attribute.first.c_str())) << attribute.first;
        }
        // Catches a reader that stops early or splits an entry in two.
        EXPECT_EQ(entries, all_.size());
    }

    std::unique_ptr<qvtest::SlapdServer> server_;
    std::string exportPath_;
    std::string export_;
    ldiftest::Entries all_;
    ldiftest::Entries user_;
};

TEST_F(SlapcatExport, EveryEntryMatchesTheServer) {
    // The export exercises what it should: folded lines, one of them folded
    // right before a blank of the value, and Base64 values.
    EXPECT_NE(export_.find("\n "), std::string::npos);
    EXPECT_NE(export_.find("\n  "), std::string::npos);
    EXPECT_NE(export_.find(":: "), std::string::npos);
    expectServerView(export_);
}

TEST_F(SlapcatExport, CommentsLineEndsAndTheLastLine) {
    // Comments before each entry and inside it, CRLF line ends, and the
    // file's last line without its line break.
    std::string edited = "# export of o=QuorvaneRoot\n\n";
    std::istringstream in(export_);
    for (std::string line; std::getline(in, line);) {
        // rfind with position 0 is a prefix test. It also matches "dn::", so the entry with the
        // Base64 DN gets its comment too, and continuation lines cannot match because they start
        // with a blank.
        if (line.rfind("dn:", 0) == 0)
            edited += "# next entry\n";
        // This comment contains a colon, so if it were read as data it would become an attribute
        // named "#objectClass", which the server does not have, and the comparison would fail.
        if (line.rfind("objectClass:", 0) == 0)
            edited += "#objectClass: commented out\n";
        edited += line + "\n";
    }
    // Removes the blank line after the last entry as well as the final line break, so the file
    // ends in the middle of a line and the last entry must be delivered at end of file.
    while (!edited.empty() && edited.back() == '\n')
        edited.pop_back();
    ASSERT_NE(edited.back(), '\n');
    expectServerView(edited);

    std::string crlf;
    // Puts a CR before every LF. Blank lines now consist of a lone CR and must still separate
    // entries, while the last line keeps having no line end at all.
    for (char c : edited) {
        if (c == '\n')
            crlf += '\r';
        crlf += c;
    }
    expectServerView(crlf);
}

}  // namespace
