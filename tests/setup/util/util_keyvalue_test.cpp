/*
 * Checks files that hold one key and value per line: setupGetFileString and setupGetFileInt look a
 * key up, setupFileUpdateLines replaces or appends whole lines. Each test writes its files into a
 * temporary directory of its own, makes the calls and compares the value or the complete file
 * content. An update returns 0 when it worked, 1 when the file could not be read or the lists are
 * null, and 2 when the file could not be written.
 */
#include "setup/util/KeyValueFile.h"
#include "setup/util/SetupMemory.h"

#include "tests/setup/util/util_testdir.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using utiltest::asNobody;
using utiltest::exists;
using utiltest::readFile;
using utiltest::TempDir;
using utiltest::writeFile;

// Puts "=" ahead of a value that was found, so an empty value ("=") stays distinct from a missing
// key ("(null)"). The text is copied before the result is released.
std::string valueOf(const char* key, const char* sep, const std::string& path) {
    char* v = setupGetFileString(key, sep, path.c_str());
    std::string s = v != nullptr ? "=" + std::string(v) : "(null)";
    setupFree(v);
    return s;
}

TEST(UtilKeyValue, GetFileString) {
    struct Case {
        const char* content;
        const char* key;
        const char* sep;
        const char* expected;  // "=" and the value, or "(null)"
    };
    // Lookup is case-sensitive, compares the key with the start of a line and takes the first line
    // that fits. Separators after the key are skipped and blanks at the end dropped, so "key   \t"
    // has an empty value. In "key=:=a b:c" with "=:" the three leading separator characters go,
    // and the next ":" ends the token "a b".
    const Case cases[] = {
        {"admnm  admin\n", "admnm", " ", "=admin"},
        {"AdminDomain:example.com\n", "AdminDomain", ":", "=example.com"},
        {"admindomain:example.com\n", "AdminDomain", ":", "(null)"},
        {"ConfigURL ldap://h:389/o=QuorvaneRoot\r\n", "ConfigURL", " ", "=ldap://h:389/o=QuorvaneRoot"},
        {"other 1\nkey first\nkey second\n", "key", " ", "=first"},
        {"key\n", "key", " ", "="},
        {"key   \t\n", "key", " ", "="},
        {"ke\nk", "key", " ", "(null)"},
        {"keyvalue\n", "key", " ", "=value"},    // a line begins with the key
        {"key=:=a b:c\n", "key", "=:", "=a b"},  // longer separator: first token
        {"key:v\n", "key", nullptr, "=:v"},
        {"# comment\nkey value", "key", " ", "=value"},  // last line without its end
        {"", "key", " ", "(null)"},
    };
    TempDir t;
    for (const Case& c : cases) {
        writeFile(t / "f", c.content);
        EXPECT_EQ(c.expected, valueOf(c.key, c.sep, t / "f")) << c.content;
    }
    EXPECT_EQ("(null)", valueOf("key", " ", t / "missing"));
}

TEST(UtilKeyValue, GetFileStringReadsLongLinesWhole) {
    TempDir t;
    std::string longValue(100000, 'v');
    // The first line pushes the key 5000 bytes into the file. "key" is also a prefix of "key2",
    // but its own line comes first and wins.
    writeFile(t / "f", std::string(5000, 'x') + "\nkey " + longValue + "\nkey2 b\n");
    EXPECT_EQ("=" + longValue, valueOf("key", " ", t / "f"));
    EXPECT_EQ("=b", valueOf("key2", " ", t / "f"));
}

TEST(UtilKeyValue, GetFileInt) {
    TempDir t;
    writeFile(t / "f", "port 389\nneg:-5\nword x\nbig 99999999999\n");
    EXPECT_EQ(389, setupGetFileInt("port", " ", (t / "f").c_str()));
    EXPECT_EQ(-5, setupGetFileInt("neg", ":", (t / "f").c_str()));
    EXPECT_EQ(0, setupGetFileInt("word", " ", (t / "f").c_str()));
    // 99999999999 does not fit an int and is held at the largest one. The cases around it show
    // that text without a number gives 0 and a missing key gives -1.
    EXPECT_EQ(2147483647, setupGetFileInt("big", " ", (t / "f").c_str()));
    EXPECT_EQ(-1, setupGetFileInt("none", " ", (t / "f").c_str()));
}

// The n-th key belongs to the n-th line, so both lists need the same length. Only the line list
// gets a closing null, and that is what marks the end for the callee.
int update(const std::string& path, std::initializer_list<const char*> keys, std::initializer_list<const char*> lines) {
    std::vector<const char*> k(keys), l(lines);
    l.push_back(nullptr);
    return setupFileUpdateLines(k.data(), l.data(), path.c_str());
}

TEST(UtilKeyValue, UpdateCreatesMissingFile) {
    TempDir t;
    EXPECT_EQ(0, update(t / "new.conf", {"a", "b"}, {"a 1", "b 2"}));
    EXPECT_EQ("a 1\nb 2\n", readFile(t / "new.conf"));
}

// Every line that no key names stays byte for byte: blank lines, CRLF ends,
// tabs, bytes outside ASCII, a line longer than any read buffer, and a last
// line without its end.
TEST(UtilKeyValue, UpdateKeepsOtherLinesByteForByte) {
    TempDir t;
    // The key sits where a reader with a 500-byte buffer would start a new piece.
    const std::string longLine = std::string(499, 'z') + "admnm in the middle of a long line " + std::string(900, 'y');
    const std::string before = "# server root settings\r\n"
                               "\n"
                               "\tindented\tvalue \n"
                               "ConfigURL ldap://x:1/\n"
                               "caf\xc3\xa9 \xff\xfe\n" +
                               longLine + "\n" +
                               "ADMNM  old-admin\n"
                               "trailing";
    writeFile(t / "ldap.conf", before);

    // An update ignores case, unlike setupGetFileString: "admnm" replaces the line that begins
    // with "ADMNM". As the key was found, nothing is appended and "trailing" still has no newline.
    ASSERT_EQ(0, update(t / "ldap.conf", {"admnm"}, {"admnm  admin"}));
    const std::string once = readFile(t / "ldap.conf");
    EXPECT_EQ("# server root settings\r\n\n\tindented\tvalue \nConfigURL ldap://x:1/\ncaf\xc3\xa9 \xff\xfe\n" +
                  longLine + "\nadmnm  admin\ntrailing",
              once);

    // A second update works on the result of the first and must replace the line in place, not add
    // another one.
    ASSERT_EQ(0, update(t / "ldap.conf", {"admnm"}, {"admnm  other"}));
    std::string expected = once;
    // 12 is the length of "admnm  admin": five letters, two blanks, five letters.
    expected.replace(expected.find("admnm  admin"), 12, "admnm  other");
    EXPECT_EQ(expected, readFile(t / "ldap.conf"));
}

TEST(UtilKeyValue, UpdateReplacesALongLineWhole) {
    TempDir t;
    writeFile(t / "f", "admnm " + std::string(1200, 'a') + "\nnext\n");
    // The old line is longer than 1200 bytes; no remainder of it may be left between the new line
    // and "next".
    ASSERT_EQ(0, update(t / "f", {"admnm"}, {"admnm  admin"}));
    EXPECT_EQ("admnm  admin\nnext\n", readFile(t / "f"));
}

TEST(UtilKeyValue, UpdateAppendsUnfoundKeysInOrder) {
    TempDir t;
    writeFile(t / "f", "keep 1\nlast without end");
    ASSERT_EQ(0, update(t / "f", {"x", "keep", "y"}, {"x new", "keep 2", "y new"}));
    // "keep" is replaced where it stands. The keys x and y have no line, so theirs go to the end
    // in the order given, after the unfinished last line has received its newline.
    EXPECT_EQ("keep 2\nlast without end\nx new\ny new\n", readFile(t / "f"));
}

TEST(UtilKeyValue, UpdateLineMatchingTwoKeysGetsBothNewLines) {
    TempDir t;
    writeFile(t / "dbswitch.conf", "directory default ldap://old/\nother\n");
    // The old line begins with both keys, so it is replaced by both new lines in the order of the
    // keys. Both count as found, and neither is appended after "other".
    ASSERT_EQ(0, update(t / "dbswitch.conf", {"directory", "directory default "},
                        {"directory x", "directory default ldap://h:389/o=QuorvaneRoot"}));
    EXPECT_EQ("directory x\ndirectory default ldap://h:389/o=QuorvaneRoot\nother\n", readFile(t / "dbswitch.conf"));
}

TEST(UtilKeyValue, UpdateFailures) {
    TempDir t;
    mkdir((t / "adir").c_str(), 0755);
    EXPECT_EQ(1, update(t / "adir", {"k"}, {"k v"})) << "a directory cannot be read as a file";
    EXPECT_EQ(2, update(t / "none/f", {"k"}, {"k v"})) << "its directory is missing";
    EXPECT_FALSE(exists(t / "none"));
    EXPECT_EQ(1, setupFileUpdateLines(nullptr, nullptr, (t / "f").c_str()));

    // Lets another user pass through the directory, so that the failures below come from the modes
    // of the files.
    chmod(t.path().c_str(), 0755);
    writeFile(t / "secret", "k old\n");
    chmod((t / "secret").c_str(), 0200);
    writeFile(t / "readonly", "k old\n");
    chmod((t / "readonly").c_str(), 0444);
    std::string secret = t / "secret", readonly = t / "readonly";
    // Root is not held back by file modes, hence the child process. Mode 0200 denies reading,
    // which gives 1; mode 0444 allows reading but not writing, which gives 2.
    EXPECT_EQ(1, asNobody([&] { return update(secret, {"k"}, {"k new"}); }));
    EXPECT_EQ(2, asNobody([&] { return update(readonly, {"k"}, {"k new"}); }));
    EXPECT_EQ("k old\n", readFile(secret));
    EXPECT_EQ("k old\n", readFile(readonly));
}

}  // namespace
