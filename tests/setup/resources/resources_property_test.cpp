/*
 * Exercises property-file resources from the outside in: whole lookups through a handle or bundle
 * first, then the file name builder, the escape decoder, the key store and the line reader by
 * themselves. Tests that need files write them into a scratch directory of their own and open them
 * from there, so the order of writing and opening is part of what they check. Strings from the
 * library are compared by text, except where the pointer itself matters, and what a test opens it
 * also closes or destroys.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "setup/resources/CoreResource.h"
#include "setup/resources/DecodeAscii.h"
#include "setup/resources/PropertyBundle.h"
#include "setup/resources/ResHash.h"
#include "setup/resources/TextFileReader.h"
#include "tests/support/ScratchDir.h"

namespace {

// Fixture for both file-based suites below, which use it under the aliases ResourceTest and
// ReaderTest. The directory is a member, and gtest builds a new fixture object for each test, so
// files written by one test are not found by another.
class TempDir : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running. Without it an empty path
        // would make write() build names that start at the file system root.
        ASSERT_FALSE(scratch_.path().empty());
        dir_ = scratch_.path();
    }
    // Creates or replaces dir_/rel and returns its full path. Content is written in binary mode by
    // size, so line ends stay exactly as given.
    std::string write(const std::string& rel, const std::string& content) {
        std::string path = dir_ + "/" + rel;
        // Creates the directories inside rel one level at a time: "com/app/Msgs.properties" makes
        // "com", then "com/app". The search starts behind dir_ and its slash, so dir_ itself is
        // not touched. The result of mkdir is ignored because a level may exist from an earlier
        // call.
        for (size_t s = dir_.size() + 1; (s = path.find('/', s)) != std::string::npos; ++s)
            mkdir(path.substr(0, s).c_str(), 0755);
        FILE* f = fopen(path.c_str(), "wb");
        // ASSERT_ macros return void and cannot be used in a function that returns a string, so a
        // failed open is only recorded and the path is returned all the same.
        EXPECT_NE(f, nullptr) << path;
        if (f) {
            fwrite(content.data(), 1, content.size(), f);
            fclose(f);
        }
        return path;
    }
    qvtest::ScratchDir scratch_{"resources_test"};
    std::string dir_;
};

// Lets a null pointer take part in string comparison and in failure messages, and keeps it
// distinct from an empty string, which is a valid property value.
std::string orNull(const char* s) { return s ? s : "<null>"; }

using ResourceTest = TempDir;

TEST_F(ResourceTest, LanguageFallsBackToDefault) {
    write("App.properties", "title=Hello\nonlyDefault=D\n");
    write("App_fr.properties", "title=Bonjour\nonlyFrench=F\n");
    ResourceHandle* h = core_res_init_resource(dir_.c_str(), "App");
    ASSERT_NE(h, nullptr);
    // The fallback goes from the asked language to the default file and no further: "onlyFrench"
    // is null for "de" although the French file has it. A null or empty language asks for the
    // default alone.
    struct Case {
        const char* key;
        const char* lang;
        const char* text;
    } const cases[] = {
        {"title", "fr", "Bonjour"}, {"title", "de", "Hello"},         {"title", nullptr, "Hello"},
        {"title", "", "Hello"},     {"onlyDefault", "fr", "D"},       {"onlyDefault", "de", "D"},
        {"onlyFrench", "fr", "F"},  {"onlyFrench", nullptr, nullptr}, {"onlyFrench", "de", nullptr},
        {"absent", "fr", nullptr},  {"title", "FR", "Hello"},  // codes are case-sensitive
    };
    for (const Case& c : cases)
        EXPECT_EQ(orNull(core_res_getstring(h, c.key, c.lang)), orNull(c.text)) << c.key << " / " << orNull(c.lang);
    EXPECT_EQ(core_res_getstring(h, nullptr, "fr"), nullptr);
    EXPECT_EQ(core_res_getstring(nullptr, "title", "fr"), nullptr);
    // Callers may keep the text in a plain char*; it stays the bundle's.
    char* kept = core_res_getstring(h, "title", "fr");
    EXPECT_STREQ(kept, "Bonjour");
    // EXPECT_EQ on two char pointers compares addresses, so this demands the same stored string on
    // both calls, not an equal copy that somebody would have to free.
    EXPECT_EQ(kept, core_res_getstring(h, "title", "fr"));

    // The states follow from the lookups above. "de" and "FR" were asked for and had no file,
    // while "it" was not asked for yet. Asking for a state must not load anything, or "it" could
    // not be reported as untried.
    Bundle* b = h->propset;
    EXPECT_EQ(PropertiesLanguageStatus(b, nullptr), LANGUAGE_READ);
    EXPECT_EQ(PropertiesLanguageStatus(b, "fr"), LANGUAGE_READ);
    EXPECT_EQ(PropertiesLanguageStatus(b, "de"), LANGUAGE_MISSING);
    EXPECT_EQ(PropertiesLanguageStatus(b, "FR"), LANGUAGE_MISSING);
    EXPECT_EQ(PropertiesLanguageStatus(b, "it"), LANGUAGE_NOT_TRIED);
    // The bundle was taken from the handle and is not destroyed separately, so b must not be used
    // after this call.
    core_res_destroy_resource(h);
    core_res_destroy_resource(nullptr);
}

TEST_F(ResourceTest, EachFileIsReadOnce) {
    write("App.properties", "k=one\n");
    write("App_fr.properties", "k=un\n");
    Bundle* b = PropertiesInit(dir_.c_str(), "App");
    ASSERT_NE(b, nullptr);
    EXPECT_STREQ(PropertiesGetString(b, "k", "fr"), "un");
    // Changes after the first read are not seen, and a language found missing
    // stays missing even when its file appears later.
    EXPECT_STREQ(PropertiesGetString(b, "k", "de"), "one");
    // Both files are written after the bundle has already looked for them. The old French text and
    // the default text for "de" must survive, since the bundle answers from memory.
    write("App_fr.properties", "k=deux\n");
    write("App_de.properties", "k=eins\n");
    EXPECT_STREQ(PropertiesGetString(b, "k", "fr"), "un");
    EXPECT_STREQ(PropertiesGetString(b, "k", "de"), "one");
    // Loading and opening both report 1 for a language recorded as missing and 0 for one already
    // read. The answer for "de" stays 1 even though its file exists by now.
    EXPECT_EQ(PropertiesLoadFileToHash(b, "de"), 1);
    EXPECT_EQ(PropertiesLoadFileToHash(b, "fr"), 0);
    EXPECT_EQ(PropertiesOpenFile(b, "de"), 1);
    EXPECT_EQ(PropertiesOpenFile(b, "fr"), 0);
    PropertiesDestroy(b);
}

TEST_F(ResourceTest, LanguageCodeCannotLeaveTheDirectory) {
    write("sub/App.properties", "k=inside\n");
    // This file really exists at the place where a plain join of "App_" and the code "x/y" would
    // point. Only the refusal of such a code makes the lookup below give "inside" instead of
    // "nested".
    write("sub/App_x/y.properties", "k=nested\n");
    write("App_.properties", "k=outside\n");
    // The bundle is rooted in "sub", which puts App_.properties one level above it.
    Bundle* b = PropertiesInit((dir_ + "/sub").c_str(), "App");
    ASSERT_NE(b, nullptr);
    for (const char* lang : {"x/y", "/../../App_", "../App_"}) {
        EXPECT_STREQ(PropertiesGetString(b, "k", lang), "inside") << lang;
        EXPECT_EQ(PropertiesLanguageStatus(b, lang), LANGUAGE_MISSING) << lang;
    }
    PropertiesDestroy(b);
}

TEST_F(ResourceTest, LineSyntax) {
    // One file holds all the line forms. The doubled backslashes put a literal backslash into the
    // file, so the decoding is left to the library, and the last line has no line feed on purpose.
    write("S.properties", "key = value\n"
                          "  \tindented=x\n"
                          "inner key\t =  two  \n"
                          "# comment=no\n"
                          "=novalue\n"
                          "  =alsoNot\n"
                          "no separator here\n"
                          "\n"
                          "twice=first\n"
                          "twice=second\n"
                          "eq=a=b\n"
                          "esc=a\\u00e9b\n"
                          "short=\\u41x\n"
                          "nl=1\\n2\n"
                          "tab=\\t\n"
                          "empty=\n"
                          "last=no newline");
    Bundle* b = PropertiesInit(dir_.c_str(), "S");
    ASSERT_NE(b, nullptr);
    // White space is dropped around the key but kept in the value, and the line splits at its
    // first equals sign, so "eq=a=b" gives "a=b". A repeated key keeps its last value. In "short"
    // the x ends the hex digits after 41, giving "A" and then "x". The literal for "esc" is split
    // because a hex escape would otherwise take the following b as another digit.
    struct Case {
        const char* key;
        const char* text;
    } const cases[] = {
        {"key", " value"},
        {"indented", "x"},
        {"inner key", "  two  "},
        {"# comment", nullptr},
        {"", nullptr},
        {"no separator here", nullptr},
        {"twice", "second"},
        {"eq", "a=b"},
        {"esc", "a\xc3\xa9"
                "b"},
        {"short", "Ax"},
        {"nl", "1\n2"},
        {"tab", "\\t"},
        {"empty", ""},
        {"last", "no newline"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(orNull(PropertiesGetString(b, c.key, nullptr)), orNull(c.text)) << c.key;
    PropertiesDestroy(b);
}

// An empty default file still yields a usable bundle whose lookups give null. A missing default
// file, by contrast, makes the init calls return null, as the next test shows.
TEST_F(ResourceTest, EmptyDefaultFileCountsAsRead) {
    write("E.properties", "");
    Bundle* b = PropertiesInit(dir_.c_str(), "E");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(PropertiesLanguageStatus(b, nullptr), LANGUAGE_READ);
    EXPECT_EQ(PropertiesGetString(b, "x", nullptr), nullptr);
    PropertiesDestroy(b);
}

// Dots in the package name become directory levels and the last part names the file. A null or
// empty package leaves the bare name ".properties".
TEST_F(ResourceTest, PackageNamesMapToDirectories) {
    write("com/app/Msgs.properties", "where=nested\n");
    write("Msgs.properties", "where=top\n");
    write(".properties", "where=unnamed\n");
    struct Case {
        const char* package;
        const char* where;
    } const cases[] = {
        {"com.app.Msgs", "nested"},
        {"Msgs", "top"},
        {"", "unnamed"},
        {nullptr, "unnamed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(orNull(c.package));
        // The base directory must work with and without a slash at its end.
        for (const std::string& base : {dir_, dir_ + "/"}) {
            ResourceHandle* h = core_res_init_resource(base.c_str(), c.package);
            ASSERT_NE(h, nullptr);
            EXPECT_STREQ(core_res_getstring(h, "where", nullptr), c.where);
            core_res_destroy_resource(h);
        }
    }
    std::string package = "com.app.Msgs";
    ResourceHandle* h = core_res_init_resource(dir_.c_str(), package.c_str());
    ASSERT_NE(h, nullptr);
    // The handle's path holds the directory only, without the file part "Msgs". The caller's
    // package string must come back unchanged, so the dots cannot be replaced in place.
    EXPECT_EQ(std::string(h->path), dir_ + "/com/app");
    EXPECT_EQ(package, "com.app.Msgs");
    core_res_destroy_resource(h);

    EXPECT_EQ(core_res_init_resource(dir_.c_str(), "com.app.Missing"), nullptr);
    EXPECT_EQ(PropertiesInit(dir_.c_str(), "Missing"), nullptr);
}

TEST(PropertiesFilename, Forms) {
    struct Case {
        const char* dir;
        const char* lang;
        const char* path;
    } const cases[] = {
        {"/res", nullptr, "/res/App.properties"},
        {"/res/", "", "/res/App.properties"},
        {"/res", "ja_JP", "/res/App_ja_JP.properties"},
    };
    for (const Case& c : cases) {
        char* p = GetProertiesFilename(c.dir, "App", c.lang);
        EXPECT_STREQ(p, c.path);
        // The name is allocated for the caller, who releases it with free.
        free(p);
    }
}

TEST(DecodeAscii, Escapes) {
    struct Case {
        const char* in;
        std::string out;  // "<null>" when nothing is decoded
    } const cases[] = {
        {"plain", "<null>"},
        {"", "<null>"},
        {"a\\u00e9b", "a\xc3\xa9"
                      "b"},
        {"\\u20AC", "\xe2\x82\xac"},
        {"\\u41x", "Ax"},
        {"\\u41\\n", "A\\n"},  // the cutting character is copied, even a backslash
        {"\\ux", std::string("\0x", 2)},
        {"x\\n\\r", "x\n\r"},
        {"\\t\\\\", "\\t\\\\"},
        {"end\\", "end"},
        {"end\\u12", "end"},
        {"\\u004", ""},
        {"\\u0041B", "AB"},
    };
    for (const Case& c : cases) {
        char* got = decode_ascii(c.in);
        if (c.out == "<null>") {
            EXPECT_EQ(got, nullptr) << c.in;
        } else {
            ASSERT_NE(got, nullptr) << c.in;
            // compare through the embedded zero byte too
            EXPECT_EQ(std::string(got, c.out.size()), c.out) << c.in;
            // Decoding does not lengthen a text: a full escape is six characters and becomes at
            // most three bytes.
            EXPECT_LE(strlen(got), strlen(c.in));
        }
        free(got);
    }
    EXPECT_EQ(decode_ascii(nullptr), nullptr);
}

// The codes sit on both sides of each change of length: 0x7F is one byte and 0x80 two, 0x7FF is
// two and 0x800 three.
TEST(DecodeAscii, Utf8Lengths) {
    struct Case {
        unsigned code;
        const char* bytes;
    } const cases[] = {
        {0x41, "A"},         {0x7F, "\x7f"},          {0x80, "\xc2\x80"},
        {0x7FF, "\xdf\xbf"}, {0x800, "\xe0\xa0\x80"}, {0xFFFF, "\xef\xbf\xbf"},
    };
    for (const Case& c : cases) {
        // Room for three bytes and the terminating zero that the string comparison below depends
        // on.
        char out[4];
        EXPECT_EQ(unicode_to_UTF8(c.code, out), static_cast<int>(strlen(c.bytes))) << c.code;
        EXPECT_STREQ(out, c.bytes) << c.code;
    }
}

TEST(KeyStore, TreeAndValueLists) {
    ResHash* store = ResHashCreate("N");
    ASSERT_NE(store, nullptr);
    EXPECT_EQ(ResHashSearch(store, "m", nullptr), nullptr);  // empty root
    const char* keys[] = {"m", "c", "x", "a", "e", "z", "m"};
    // The text is a temporary that is gone after this statement, so the store has to keep its own
    // copy. "m" comes twice, which must update the entry and still report 0.
    for (const char* k : keys)
        EXPECT_EQ(0, ResHashAdd(store, k, (std::string("d-") + k).c_str(), nullptr));
    EXPECT_EQ(0, ResHashAdd(store, "e", "fr-e", "fr"));
    EXPECT_EQ(0, ResHashAdd(store, "e", "de-e", "de"));
    // A second value for the same key and language replaces the first and leaves the "de" value
    // alone.
    EXPECT_EQ(0, ResHashAdd(store, "e", "fr-e2", "fr"));
    EXPECT_EQ(0, ResHashAdd(store, "q", "only-fr", "fr"));
    for (const char* k : keys)
        EXPECT_EQ(orNull(ResHashSearch(store, k, nullptr)), std::string("d-") + k);
    EXPECT_STREQ(ResHashSearch(store, "e", "fr"), "fr-e2");
    EXPECT_STREQ(ResHashSearch(store, "e", "de"), "de-e");
    EXPECT_STREQ(ResHashSearch(store, "e", "it"), "d-e");
    EXPECT_STREQ(ResHashSearch(store, "q", "fr"), "only-fr");
    EXPECT_EQ(ResHashSearch(store, "q", nullptr), nullptr);
    EXPECT_EQ(ResHashSearch(store, "b", nullptr), nullptr);
    ResHashDestroy(store);
}

// Keys in sorted order make one long chain; destroying it must not recurse.
TEST(KeyStore, LongSortedChain) {
    ResHash* store = ResHashCreate(nullptr);
    ASSERT_NE(store, nullptr);
    char key[16];
    // Zero padding makes string order equal to number order. Odd numbers are stored for "fr" only
    // and even ones as default, hence the two different lookups after the loop. The buffer is
    // reused on each turn, so key and text must both be copied.
    for (int i = 0; i < 3000; ++i) {
        snprintf(key, sizeof key, "k%06d", i);
        EXPECT_EQ(0, ResHashAdd(store, key, key, i % 2 ? "fr" : nullptr));
    }
    EXPECT_STREQ(ResHashSearch(store, "k002998", nullptr), "k002998");
    EXPECT_STREQ(ResHashSearch(store, "k002999", "fr"), "k002999");
    ResHashDestroy(store);
}

using ReaderTest = TempDir;

TEST_F(ReaderTest, LinesAndPieces) {
    std::string longLine(5000, 'q');
    std::string path = write("r.txt", "one\n\ntwo\n" + longLine);
    TextFileReader* r = OpenTextFile(path.c_str(), 0);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->state, TEXTFILE_READING);
    std::vector<std::string> lines;
    // The extra byte is for the terminating zero after a piece that fills the whole window.
    char line[TEXT_WINDOW_SIZE + 1];
    int n;
    // The result is a length, so 0 means an empty line and only a negative value means the end. A
    // test for > 0 would stop at the second line.
    while ((n = ReadTextLine(r, line)) >= 0) {
        EXPECT_EQ(static_cast<size_t>(n), strlen(line));
        lines.emplace_back(line, static_cast<size_t>(n));
    }
    EXPECT_EQ(ReadTextLine(r, line), -1);
    CloseTextFile(r);
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[0], "one");
    EXPECT_EQ(lines[1], "");
    EXPECT_EQ(lines[2], "two");
    // How many pieces the long line comes in is left open. Only their size limit and their joined
    // text are fixed.
    std::string joined;
    for (size_t i = 3; i < lines.size(); ++i) {
        EXPECT_LE(lines[i].size(), static_cast<size_t>(TEXT_WINDOW_SIZE));
        joined += lines[i];
    }
    EXPECT_EQ(joined, longLine);
}

TEST_F(ReaderTest, LineFeedOnWindowBoundaries) {
    // Lines that end just before, at and after a window's end. A line of exactly
    // the window's size fills it without its line feed, so that feed comes back
    // as an empty line of its own.
    std::string content;
    std::vector<std::string> expected;
    for (size_t len : {2023u, 0u, 2022u, 1u, 2024u, 3u}) {
        // The letter depends on the offset, so neighbouring lines of text differ: the first is
        // made of "a", the third, at offset 2025, of "x". A piece of the wrong line would show up
        // in the comparison.
        std::string text(len, static_cast<char>('a' + content.size() % 26));
        content += text + "\n";
        expected.push_back(text);
        if (len == TEXT_WINDOW_SIZE)
            expected.emplace_back();
    }
    std::string path = write("b.txt", content);
    TextFileReader* r = OpenTextFile(path.c_str(), 0);
    ASSERT_NE(r, nullptr);
    std::vector<std::string> lines;
    char line[TEXT_WINDOW_SIZE + 1];
    int n;
    while ((n = ReadTextLine(r, line)) >= 0)
        lines.emplace_back(line, static_cast<size_t>(n));
    CloseTextFile(r);
    ASSERT_EQ(lines.size(), expected.size());
    // Compares with EXPECT_TRUE and prints sizes only, since EXPECT_EQ would print lines of some
    // two thousand characters.
    for (size_t i = 0; i < lines.size(); ++i)
        EXPECT_TRUE(lines[i] == expected[i])
            << "line " << i << ": " << lines[i].size() << " vs " << expected[i].size() << " characters";
}

TEST_F(ReaderTest, OpenModes) {
    EXPECT_EQ(OpenTextFile((dir_ + "/absent").c_str(), 0), nullptr);
    std::string path = write("w.txt", "old\n");
    // A nonzero second argument opens for update and empties an existing file. With 0, as above, a
    // file that does not exist is not created.
    TextFileReader* r = OpenTextFile(path.c_str(), 1);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->state, TEXTFILE_UPDATING);
    char line[TEXT_WINDOW_SIZE + 1];
    EXPECT_EQ(ReadTextLine(r, line), -1);  // "w+" truncated it
    CloseTextFile(r);
    CloseTextFile(nullptr);
}

}  // namespace
