/*
 * Feeds byte strings to the settings reader through a file and compares the resulting tree with
 * the expected names, values, capabilities and sections. Most tests go through the fixture's
 * parse, which stores the bytes, reads them with ADM_pi_init and keeps the tree until the next
 * parse or TearDown. The dump helpers then flatten one node at a time for a single comparison.
 * Trees made without parse are released by the test itself, or by the child process that made
 * them. The format number decides which characters end a name, so the same line can be expected to
 * give different pairs.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "setup/text/SettingsTree.h"
#include "tests/setup/text/text_files.h"
#include "tests/setup/text/text_tree_dump.h"

namespace {

class TextSettingsRead : public TextFiles {
protected:
    // Parses `bytes` from a file in `format`; the tree is released by TearDown.
    ADM_piTree* parse(const std::string& bytes, int format = 0) {
        // Releasing the previous tree first lets a test call parse repeatedly, but pointers taken
        // from the earlier tree must not be used after that.
        ADM_pi_done(tree_);
        tree_ = ADM_pi_init(put("in.inf", bytes).c_str(), format);
        return tree_;
    }
    void TearDown() override {
        // The pointer is still null here when a test never called parse; releasing null is
        // allowed, as NoFileGivesEmptyDocument checks.
        ADM_pi_done(tree_);
        TextFiles::TearDown();
    }
    ADM_piTree* tree_ = nullptr;
};

// ASSERT_NE returns from this helper alone: a null tree skips the field reads below, while the
// calling test goes on.
void expectEmptyDocument(const ADM_piTree* t, int format) {
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->format, format);
    EXPECT_EQ(t->timeStamp, nullptr);
    EXPECT_EQ(t->nameCount, 0);
    EXPECT_EQ(t->capCount, 0);
    EXPECT_EQ(t->listCount, 0);
    EXPECT_EQ(t->sectionCount, 0);
}

TEST_F(TextSettingsRead, NoFileGivesEmptyDocument) {
    // Format 2 rather than the default shows that an empty tree still keeps the format asked for.
    ADM_piTree* missing = ADM_pi_init(path("absent.inf").c_str(), 2);
    expectEmptyDocument(missing, 2);
    ADM_pi_done(missing);

    ADM_piTree* none = ADM_pi_init(nullptr);
    expectEmptyDocument(none, 0);
    ADM_pi_done(none);

    // A directory opens but yields no lines.
    ADM_piTree* directory = ADM_pi_init(dir_.c_str(), 1);
    expectEmptyDocument(directory, 1);
    ADM_pi_done(directory);

    // Passes by not crashing: cleanup code relies on releasing a null tree doing nothing.
    ADM_pi_done(nullptr);
}

TEST_F(TextSettingsRead, WorkedExampleWhole) {
    // Format 0, where a blank also ends a name. The first line is no comment, because its "#" is
    // not in column one, so it gives "#x" and "y".
    ADM_piTree* t = parse("  #x y\n"
                          "ServerRoot = /srv\n"
                          "\n"
                          "[Two Words]\n"
                          "a b = c\n"
                          "key=\n"
                          "bare\n"
                          "flag ? TRUE\n"
                          "other ? yes\n"
                          "[ General ]\n"
                          "name value\n"
                          "[two]\n"
                          "dup = 1\n"
                          "dup = 2\n");
    // "[ General ]" leads back to the root, so "name value" joins the pairs read before the first
    // section.
    EXPECT_EQ(pairsOf(t), (Pairs{{"#x", "y"}, {"ServerRoot", "/srv"}, {"name", "value"}}));
    EXPECT_TRUE(capsOf(t).empty());
    EXPECT_EQ(t->listCount, 0);
    // A section name is the first word of its header, so "[Two Words]" becomes "Two". It stays
    // apart from "two", which differs in case.
    ASSERT_EQ(sectionNames(t), (Items{"Two", "two"}));

    const ADM_piTree* first = t->sections[0].node;
    // "a b = c" is split at the first blank, and the later "=" is then ordinary text of the value.
    EXPECT_EQ(pairsOf(first), (Pairs{{"a", "b = c"}, {"key", ""}, {"bare", ""}}));
    // "TRUE" counts as true in spite of its case, while "yes" counts as false.
    EXPECT_EQ(capsOf(first), (Caps{{"flag", true}, {"other", false}}));
    EXPECT_EQ(first->sectionCount, 0);

    const ADM_piTree* second = t->sections[1].node;
    EXPECT_EQ(pairsOf(second), (Pairs{{"dup", "1"}, {"dup", "2"}}));
    // Value lookup ignores case, and among duplicates the first one wins.
    EXPECT_STREQ(ADM_pi_value(second, "DUP"), "1");
    // "TWO" matches both sections when case is ignored. Here the later one is expected, unlike the
    // value lookup above, which takes the first.
    EXPECT_EQ(ADM_pi_section(t, "TWO"), second);
    // A lookup in the root does not descend into sections.
    EXPECT_EQ(ADM_pi_value(t, "a"), nullptr);
}

TEST_F(TextSettingsRead, CommentOnlyInFirstColumn) {
    ADM_piTree* t = parse("# comment = 1\n #b = 2\n");
    EXPECT_EQ(pairsOf(t), (Pairs{{"#b", "2"}}));
}

// In format 0 a blank, "=" or ":" ends the name, and one separator is skipped together with the
// blanks around it, so "a = = b" leaves "= b". Format 1 splits at the first "=" and format 2 at
// the first ":"; blanks and the other separators then belong to the name. A line without the
// separator becomes a name with an empty value.
TEST_F(TextSettingsRead, NameSplittingPerFormat) {
    struct Case {
        int format;
        const char* line;
        const char* name;
        const char* value;
    } cases[] = {
        {0, "a=b", "a", "b"},
        {0, "a:b", "a", "b"},
        {0, "a = = b", "a", "= b"},
        {0, "a\tb c", "a", "b c"},
        {0, "  lead   spaced value  ", "lead", "spaced value"},
        {1, "a b: c = d", "a b: c", "d"},
        {1, "a b", "a b", ""},
        {1, "k=v=w", "k", "v=w"},
        {1, "k = ?x", "k", "?x"},
        {2, "x=y: z", "x=y", "z"},
        {2, "url: ldap://h:389", "url", "ldap://h:389"},
        {7, "odd:format", "odd", "format"},  // unknown formats read as 0
    };
    for (const Case& c : cases) {
        ADM_piTree* t = parse(std::string(c.line) + "\n", c.format);
        EXPECT_EQ(pairsOf(t), (Pairs{{c.name, c.value}})) << c.format << " " << c.line;
    }
}

TEST_F(TextSettingsRead, CapabilitiesOnlyWithQuestionMarkInFormatZero) {
    // "maybe?" has no text after the mark, which reads as false and not as an error.
    ADM_piTree* t = parse("on?true\noff ? False\nmaybe?\n");
    EXPECT_EQ(capsOf(t), (Caps{{"on", true}, {"off", false}, {"maybe", false}}));
    EXPECT_EQ(t->nameCount, 0);

    // In format 1 the question mark is an ordinary character, and without "=" the whole line is
    // the name.
    t = parse("on?true\n", 1);
    EXPECT_EQ(pairsOf(t), (Pairs{{"on?true", ""}}));
    EXPECT_EQ(t->capCount, 0);
}

TEST_F(TextSettingsRead, CarriageReturnsAndBlankLines) {
    // A line of blanks and a carriage return must vanish instead of giving an entry. In "b = 2
    // \r\n" the blanks before the carriage return have to go as well.
    ADM_piTree* t = parse("a = 1\r\n"
                          "   \t \r\n"
                          "\r\n"
                          "[Sect]\r\n"
                          "b = 2  \r\n"
                          "flag ? true\r\n"
                          "[general]\r\n"
                          "c = 3\r\n");
    EXPECT_EQ(pairsOf(t), (Pairs{{"a", "1"}, {"c", "3"}}));
    ASSERT_EQ(sectionNames(t), (Items{"Sect"}));
    EXPECT_EQ(pairsOf(t->sections[0].node), (Pairs{{"b", "2"}}));
    EXPECT_EQ(capsOf(t->sections[0].node), (Caps{{"flag", true}}));
}

// A header without its closing bracket ends at the line end: carriage
// returns before the line feed are not part of its name or its stamp.
TEST_F(TextSettingsRead, CarriageReturnsEndHeadersWithoutBracket) {
    // "[Twice" is followed by two carriage returns, so stripping a single one would leave the
    // other in the name.
    ADM_piTree* t = parse("[NoCloseCr\r\n"
                          "a = 1\r\n"
                          "[Twice\r\r\n"
                          "b = 2\n"
                          "[Mon Dec 21 09:00:00 2026\r\n"
                          "c = 3\n");
    ASSERT_EQ(sectionNames(t), (Items{"NoCloseCr", "Twice"}));
    EXPECT_EQ(pairsOf(t->sections[0].node), (Pairs{{"a", "1"}}));
    // The third header has five words and is taken as a stamp for the current section. It opens no
    // section of its own, so "c" still lands in "Twice".
    EXPECT_EQ(pairsOf(t->sections[1].node), (Pairs{{"b", "2"}, {"c", "3"}}));
    EXPECT_STREQ(ADM_pi_when(t->sections[1].node), "Mon Dec 21 09:00:00 2026");
}

TEST_F(TextSettingsRead, HeaderForms) {
    ADM_piTree* t = parse("[GENERAL settings here]\n"
                          "r1 = 1\n"
                          "[Alpha beta gamma]\n"
                          "s1 = 1\n"
                          "[(latest-installation-date)]\n"
                          "s2 = 2\n"
                          "[(LATEST-installation-date) more]\n"
                          "s3 = 3\n"
                          "[]\n"
                          "[   ]\n"
                          "[\n"
                          "s4 = 4\n"
                          "[alpha]\n"
                          "t1 = 1\n"
                          "[NoClose\n"
                          "u1 = 1\n"
                          "[a]b]\n"
                          "[ General\n"
                          "r2 = 2\n");
    // "General" is recognised in any case, with further words after it, and without a closing
    // bracket.
    EXPECT_EQ(pairsOf(t), (Pairs{{"r1", "1"}, {"r2", "2"}}));
    // Headers that differ in case alone open separate sections. For "[a]b]" the bracket at the end
    // closes the header and the inner one stays in the name.
    ASSERT_EQ(sectionNames(t), (Items{"Alpha", "alpha", "NoClose", "a]b"}));
    // The installation date headers and those without a name leave the current section unchanged,
    // so s2, s3 and s4 are added to "Alpha".
    EXPECT_EQ(pairsOf(t->sections[0].node), (Pairs{{"s1", "1"}, {"s2", "2"}, {"s3", "3"}, {"s4", "4"}}));
    EXPECT_EQ(pairsOf(t->sections[1].node), (Pairs{{"t1", "1"}}));
    EXPECT_EQ(pairsOf(t->sections[2].node), (Pairs{{"u1", "1"}}));
    // Empty because the next header, "[ General", sends "r2" to the root.
    EXPECT_EQ(t->sections[3].node->nameCount, 0);
}

TEST_F(TextSettingsRead, SectionsTakeTheRootFormat) {
    // With format 0 the line would split at the blank into "a" and "b=c"; the expected "a b" and
    // "c" prove that format 1 reached the section.
    ADM_piTree* t = parse("[S]\na b=c\n", 1);
    ASSERT_EQ(t->sectionCount, 1);
    EXPECT_EQ(t->sections[0].node->format, 1);
    EXPECT_EQ(pairsOf(t->sections[0].node), (Pairs{{"a b", "c"}}));
}

TEST_F(TextSettingsRead, TimeStampHeaders) {
    // A header of five words stamps whichever node is current: first the root, then "S". The words
    // need not form a date, so after "[general]" the header "[one two three four five]" counts as
    // another stamp for the root.
    ADM_piTree* t = parse("[Sun Dec 20  22:30:00 2026]\n"
                          "a = 1\n"
                          "[S]\n"
                          "[Mon Dec 21 09:00:00 2026]\n"
                          "b = 2\n"
                          "[general]\n"
                          "c = 3\n"
                          "[one two three four five]\n"
                          "lost = yes\n");
    // The two blanks inside the stamp are kept as written.
    EXPECT_STREQ(ADM_pi_when(t), "Sun Dec 20  22:30:00 2026");
    ASSERT_EQ(t->sectionCount, 1);
    EXPECT_STREQ(ADM_pi_when(t->sections[0].node), "Mon Dec 21 09:00:00 2026");
    EXPECT_EQ(pairsOf(t->sections[0].node), (Pairs{{"b", "2"}}));
    // The second stamp in the root ends reading.
    EXPECT_EQ(pairsOf(t), (Pairs{{"a", "1"}, {"c", "3"}}));
    EXPECT_EQ(ADM_pi_value(t, "lost"), nullptr);

    // A stamp written as a single word is not recognised and opens a section instead.
    t = parse("[20261220223000Z]\nk = v\n");
    EXPECT_EQ(ADM_pi_when(t), nullptr);
    EXPECT_EQ(sectionNames(t), (Items{"20261220223000Z"}));
}

TEST_F(TextSettingsRead, LongLines) {
    // The lengths lie around 1024 and 2048 and far above. "long = " adds 7 bytes, so the 1022 byte
    // value makes a line of 1029 bytes before its line feed. The "next" line shows that the tail
    // of a long line is not read as a line of its own.
    for (size_t length : {1022u, 1023u, 1024u, 2047u, 5000u, 70000u}) {
        std::string value(length, 'v');
        ADM_piTree* t = parse("long = " + value + "\nnext = 1\n");
        ASSERT_EQ(t->nameCount, 2) << length;
        EXPECT_EQ(std::string(t->values[0]), value) << length;
        EXPECT_STREQ(ADM_pi_value(t, "next"), "1");
    }
    // Without a separator the length falls on the name instead of the value.
    std::string name(5000, 'n');
    ADM_piTree* t = parse(name + "\n");
    EXPECT_EQ(pairsOf(t), (Pairs{{name, ""}}));
}

// The file is read in blocks; lines that straddle two of them, also one cut
// by a NUL byte and one of only a carriage return, read as any other.
TEST_F(TextSettingsRead, LinesAcrossReadBlocks) {
    // The padding line shifts all later text by 0, 1 or 7 bytes, so that block boundaries fall at
    // different places within the lines.
    for (size_t pad : {0u, 1u, 7u}) {
        Pairs want;
        std::string text(pad, '#');
        text += "\n";
        // Most of these lines are 19 bytes long, such as "k1234 = value 1234" with its line feed,
        // which makes about 168,000 bytes in all.
        for (int i = 0; i < 9000; ++i) {
            std::string name = "k" + std::to_string(i);
            std::string value = "value " + std::to_string(i);
            // Nine lines carry a NUL followed by text that must be dropped, and nine others come
            // after a line holding just a carriage return. Neither changes the expected pairs.
            if (i % 1000 == 999)
                text += name + " = " + value + std::string(1, '\0') + " dropped\n";
            else if (i % 1000 == 998)
                text += "\r\n" + name + " = " + value + "\r\n";
            else
                text += name + " = " + value + "\n";
            want.push_back({name, value});
        }
        ADM_piTree* t = parse(text);
        EXPECT_EQ(pairsOf(t), want) << pad;
    }
}

TEST_F(TextSettingsRead, LastLineWithoutLineFeed) {
    // The end of the file ends a line as a line feed does; the same holds for the header below.
    ADM_piTree* t = parse("a = 1\nb = 2");
    EXPECT_EQ(pairsOf(t), (Pairs{{"a", "1"}, {"b", "2"}}));
    t = parse("[S]");
    EXPECT_EQ(sectionNames(t), (Items{"S"}));
}

TEST_F(TextSettingsRead, EmbeddedNulEndsTheLineText) {
    static const char bytes[] = "ab\0cd = x\nkey = v\n\0\nz = 1\n";
    // The explicit length keeps the NUL bytes inside the array, and the subtraction leaves out
    // just the terminator. Building the string from the pointer alone would stop after "ab".
    ADM_piTree* t = parse(std::string(bytes, sizeof bytes - 1));
    EXPECT_EQ(pairsOf(t), (Pairs{{"ab", ""}, {"key", "v"}, {"z", "1"}}));
}

TEST_F(TextSettingsRead, PunctuationOnlyLines) {
    // "[" is a header without a name, "]" a bare name; the rest have no name.
    ADM_piTree* t = parse("[\n]\n=\n?\n:\n= v\n?true\n[[[\n]]]\n", 0);
    // Headers without a name open no section, so both bare names are found in the root.
    EXPECT_EQ(pairsOf(t), (Pairs{{"]", ""}, {"]]]", ""}}));
    EXPECT_EQ(t->capCount, 0);
    EXPECT_EQ(t->sectionCount, 0);

    t = parse("=\n:\n?\n", 1);
    // Only "=" separates in format 1, so ":" and "?" are names here; in format 2 below, ":" takes
    // that part.
    EXPECT_EQ(pairsOf(t), (Pairs{{":", ""}, {"?", ""}}));
    t = parse("=\n:\n?\n", 2);
    EXPECT_EQ(pairsOf(t), (Pairs{{"=", ""}, {"?", ""}}));
}

TEST_F(TextSettingsRead, BinaryGarbage) {
    std::string bytes;
    unsigned state = 12345;
    for (int i = 0; i < 20000; ++i) {
        // A fixed seed gives the same bytes on every run, so a failure can be repeated. Unsigned
        // arithmetic wraps by definition.
        state = state * 1103515245u + 12345u;
        // The byte comes from bits 16 to 23, since the low bits of such a generator repeat after a
        // short period.
        bytes.push_back(static_cast<char>(state >> 16));
    }
    ADM_piTree* t = parse(bytes);
    ASSERT_NE(t, nullptr);
    // Whatever was read is well formed: names are non-empty, nothing is null.
    std::vector<const ADM_piTree*> nodes{t};
    for (int i = 0; i < t->sectionCount; ++i) {
        EXPECT_NE(t->sections[i].name[0], '\0');
        nodes.push_back(t->sections[i].node);
    }
    for (const ADM_piTree* node : nodes) {
        // The reader builds one level of sections, so no node below the root may have any.
        EXPECT_EQ(node->sectionCount, node == t ? t->sectionCount : 0);
        for (int i = 0; i < node->nameCount; ++i) {
            EXPECT_NE(node->names[i][0], '\0');
            EXPECT_NE(node->values[i], nullptr);
        }
    }
    // Bytes of 0x80 and above are not white space and stay in names.
    t = parse("\xc3\xa9t\xc3\xa9 = \xff\xfe\n");
    EXPECT_EQ(pairsOf(t), (Pairs{{"\xc3\xa9t\xc3\xa9", "\xff\xfe"}}));
}

TEST_F(TextSettingsRead, UnreadableFileGivesEmptyDocument) {
    std::string p = put("secret.inf", "a = 1\n");
    ASSERT_EQ(chmod(p.c_str(), 0), 0);
    // The child must still be able to enter the directory after changing its user, so that the
    // file's own mode is what stops the read.
    ASSERT_EQ(chmod(dir_.c_str(), 0755), 0);
    // Root reads anything, so the read runs in a child without privileges.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The group has to change first: once the user id is dropped, the process may no longer
        // change its group.
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
            _exit(3);
        ADM_piTree* t = ADM_pi_init(p.c_str(), 0);
        bool empty = t && t->nameCount == 0 && t->sectionCount == 0;
        ADM_pi_done(t);
        // A failed expectation in the child would not reach the parent, so the result travels in
        // the exit code. _exit also skips the exit handlers and stream flushing inherited from the
        // parent.
        _exit(empty ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // The exit code has a meaning only if the child ended by itself and not by a signal.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "3: could not drop privileges, 1: file was read";
}

}  // namespace
