/*
 * Covers the LDAP URL helpers, which unescape, rewrite and split a URL, and the reading and
 * writing of default settings under a server root. The URL tests are tables of inputs and expected
 * results, in which a null string reads as "(null)" once it has gone through take. The ServerRoot
 * tests create ldap.conf, dbswitch.conf and ds.conf directly or through setupSetDefaultLdapInfo,
 * then read the settings back. Together they fix the precedence: ldap.conf is asked first,
 * dbswitch.conf then supplies the URL and ds.conf the domain.
 */
#include "setup/configdir/ConfigLdapInfo.h"
#include "setup/configdir/LdapUrl.h"
#include "setup/util/RegularFile.h"
#include "setup/util/SetupMemory.h"

#include "tests/setup/util/util_testdir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>

namespace {

using utiltest::exists;
using utiltest::readFile;
using utiltest::take;
using utiltest::TempDir;
using utiltest::writeFile;

TEST(UtilLdapUrl, Unescape) {
    struct Case {
        const char* in;
        const char* out;
    };
    // An escape cut off by the end of the text, as in "abc%4" or "100%", stays as it is. In "%%41"
    // the two characters after the first percent sign are "%" and "4": (37-48)*16+4 is -172,
    // masked to 84, which is "T", and the "1" is left over.
    const Case cases[] = {
        {"abc%4", "abc%4"},
        {"%41%62", "Ab"},
        {"o%3DQuorvaneRoot", "o=QuorvaneRoot"},
        {"o%3dx%2C%20dc%3Dy", "o=x, dc=y"},
        {"no escapes", "no escapes"},
        {"100%", "100%"},
        {"%%41", "T1"},  // the digits are not checked: ((37-48)*16+4) & 0xff
        {"a%4142", "aA42"},
        {"", ""},
    };
    for (const Case& c : cases) {
        // Decoding happens in place, three bytes shrinking to one, so it needs a writable copy.
        // The result is compared through c_str because the std::string keeps its old length.
        std::string buf = c.in;
        unescape_ldap_basedn(&buf[0]);
        EXPECT_STREQ(c.out, buf.c_str()) << c.in;
    }
    unescape_ldap_basedn(nullptr);
}

TEST(UtilLdapUrl, FormAndStrip) {
    struct Case {
        const char* url;
        const char* formed;
        const char* stripped;
    };
    const Case cases[] = {
        {"ldap://host:389/dc=example", "ldap://host:389/o=QuorvaneRoot", "ldap://host:389/"},
        {"ldap://host:389", "ldap://host:389/o=QuorvaneRoot", "ldap://host:389/"},
        {"ldap://host:389/", "ldap://host:389/o=QuorvaneRoot", "ldap://host:389/"},
        {"ldaps://h/a/b?c", "ldaps://h/o=QuorvaneRoot", "ldaps://h/"},
        {"host:389", "", ""},
        {"host:389/dc=x", "", ""},
        {"ldap:/h//x", "", ""},
        {"", "", ""},
        {"//", "///o=QuorvaneRoot", "///"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.formed, take(setupFormConfigLdapURL(c.url))) << c.url;
        EXPECT_EQ(c.stripped, take(setupStripConfigLdapURL(c.url))) << c.url;
        EXPECT_EQ(c.formed, take(formConfigLdapURL(c.url))) << c.url;
        EXPECT_EQ(c.stripped, take(stripConfigLdapURL(c.url))) << c.url;
    }
    // Null gives null, which callers can tell from the empty string returned for text that is no
    // URL.
    EXPECT_EQ("(null)", take(setupFormConfigLdapURL(nullptr)));
    EXPECT_EQ("(null)", take(setupStripConfigLdapURL(nullptr)));
}

TEST(UtilLdapUrl, Parse) {
    struct Case {
        const char* url;
        int ok;
        const char* host;
        int port;
        const char* dn;
    };
    // 4294967685 is 2^32 + 389, so a parser keeping 32 bits would read it as port 389; 65536 would
    // likewise become 0 in 16 bits. A URL without a base or host still parses, with null in that
    // place, and the brackets around an IPv6 address are dropped. A refused URL gives null strings
    // and port 0.
    const Case cases[] = {
        {"ldap://h:389", 1, "h", 389, "(null)"},
        {"ldap://h:389/", 1, "h", 389, "(null)"},
        {"ldap://h:1389/o%3DQuorvaneRoot", 1, "h", 1389, "o=QuorvaneRoot"},
        {"ldap://h.example.com:636/dc=example,dc=com?cn?sub", 1, "h.example.com", 636, "dc=example,dc=com"},
        {"ldap://:389/o=x", 1, "(null)", 389, "o=x"},
        {"ldap://[::1]:4000/o=x", 1, "::1", 4000, "o=x"},
        {"h:389/o=x", 0, "(null)", 0, "(null)"},
        {"ldap:/h:389", 0, "(null)", 0, "(null)"},
        {"no url", 0, "(null)", 0, "(null)"},
        {"http://h:80/", 0, "(null)", 0, "(null)"},
        {"ldap://h:/o=x", 0, "(null)", 0, "(null)"},
        // ports out of range, which the URL parser would read as another one
        {"ldap://h:4294967685/o=x", 0, "(null)", 0, "(null)"},
        {"ldap://h:65536/o=x", 0, "(null)", 0, "(null)"},
        {"ldap://h:0/o=x", 0, "(null)", 0, "(null)"},
        {"ldap://h:+389/o=x", 0, "(null)", 0, "(null)"},
        {"ldap://[::1]:99999/o=x", 0, "(null)", 0, "(null)"},
        {"ldaps://h:65535/o=x", 1, "h", 65535, "o=x"},
        {"ldap://h:123456/", 0, "(null)", 0, "(null)"},
        // "#" and "?" before the first "/" belong to the host text, so the
        // port after them is checked as well
        {"ldap://h:389#f", 0, "(null)", 0, "(null)"},
        {"ldap://h#:4294967685/", 0, "(null)", 0, "(null)"},
        {"ldap://h?x:4294967685/", 0, "(null)", 0, "(null)"},
    };
    for (const Case& c : cases) {
        // "stale" and -7 match no expected result, so an out-parameter left unset shows up. The
        // parser overwrites the pointers without freeing what they held, which is why the old
        // strings are kept and freed here.
        char* host = strdup("stale");
        char* dn = strdup("stale");
        int port = -7;
        char* oldHost = host;
        char* oldDn = dn;
        EXPECT_EQ(c.ok, setupParseLdapUrl(c.url, &host, &port, &dn)) << c.url;
        free(oldHost);
        free(oldDn);
        EXPECT_EQ(c.host, take(host)) << c.url;
        EXPECT_EQ(c.port, port) << c.url;
        EXPECT_EQ(c.dn, take(dn)) << c.url;
    }
    char* host = nullptr;
    int port = -7;
    // Unlike a malformed URL, which resets the results to null and 0, a null URL changes nothing.
    EXPECT_EQ(0, setupParseLdapUrl(nullptr, &host, &port, nullptr));
    EXPECT_EQ(-7, port) << "a null URL leaves the out-parameters alone";
    // Null may be passed for parts that are not wanted; the port is still delivered.
    EXPECT_EQ(1, ParseLdapUrl("ldap://h:2/", nullptr, &port, nullptr));
    EXPECT_EQ(2, port);
}

// A server root with its shared/config directory.
class ServerRoot : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(0, system(("mkdir -p '" + (root / "shared/config") + "'").c_str())); }
    std::string conf(const char* name) const { return root / (std::string("shared/config/") + name); }
    void read(std::string& url, std::string& user, std::string& domain) {
        // Starting from null means that a setting the reader does not fill in also shows as
        // "(null)".
        char *u = nullptr, *a = nullptr, *d = nullptr;
        setupGetDefaultLdapInfo(root.path().c_str(), &u, &a, &d);
        url = take(u);
        user = take(a);
        domain = take(d);
    }
    TempDir root;
};

TEST_F(ServerRoot, UrlFromLdapConfBeforeDbSwitch) {
    // Both files offer a URL, and the one in ldap.conf has to win.
    writeFile(conf("ldap.conf"), "ConfigURL ldap://h:389/o=QuorvaneRoot\nadmnm  admin\n");
    writeFile(conf("dbswitch.conf"), "directory default ldap://x:1/\n");
    std::string url, user, domain;
    read(url, user, domain);
    EXPECT_EQ("ldap://h:389/o=QuorvaneRoot", url);
    EXPECT_EQ("admin", user);
    EXPECT_EQ("(null)", domain);
}

TEST_F(ServerRoot, UrlFromDbSwitchIsDecoded) {
    writeFile(conf("dbswitch.conf"), "# switch\ndirectory default ldap://h:389/o%3DQuorvaneRoot\n");
    std::string url, user, domain;
    read(url, user, domain);
    EXPECT_EQ("ldap://h:389/o=QuorvaneRoot", url);
    EXPECT_EQ("(null)", user);
}

TEST_F(ServerRoot, NonUrlIsReturnedUndecoded) {
    // The value runs to the end of the line, space included. As it is no LDAP URL, "%20" is left
    // undecoded.
    writeFile(conf("ldap.conf"), "ConfigURL not%20a url\n");
    std::string url, user, domain;
    read(url, user, domain);
    EXPECT_EQ("not%20a url", url);
}

TEST_F(ServerRoot, DomainFromDsConfIsReduced) {
    // From ds.conf, the value of the first DN component is taken: "ou=example.com, o=QuorvaneRoot"
    // becomes "example.com".
    writeFile(conf("ds.conf"), "AdminDomain:ou=example.com, o=QuorvaneRoot\n");
    std::string url, user, domain;
    read(url, user, domain);
    EXPECT_EQ("example.com", domain);
    EXPECT_EQ("(null)", url);

    // ds.conf is still there, so this also shows that ldap.conf is preferred for the domain.
    writeFile(conf("ldap.conf"), "AdminDomain: ou=kept, o=as is\n");
    read(url, user, domain);
    EXPECT_EQ("ou=kept, o=as is", domain) << "ldap.conf's value is taken as it stands";
}

TEST_F(ServerRoot, OnlyRequestedSettingsAreRead) {
    writeFile(conf("ldap.conf"), "ConfigURL ldap://h:389/\nadmnm  admin\nAdminDomain:d\n");
    char* url = nullptr;
    // Null for an out-parameter means the setting is not asked for, even though the file holds all
    // three.
    setupGetDefaultLdapInfo(root.path().c_str(), &url, nullptr, nullptr);
    EXPECT_EQ("ldap://h:389/", take(url));
    char* domain = nullptr;
    getDefaultLdapInfo(root.path().c_str(), nullptr, nullptr, &domain);
    EXPECT_EQ("d", take(domain));
}

TEST_F(ServerRoot, MissingFilesGiveNull) {
    std::string url, user, domain;
    read(url, user, domain);
    EXPECT_EQ("(null)", url);
    EXPECT_EQ("(null)", user);
    EXPECT_EQ("(null)", domain);
}

// Files that are no settings file: each read returns at once, with nothing,
// and a write through them changes nothing.
TEST_F(ServerRoot, SpecialAndOversizedFilesAreRefused) {
    // Opening a FIFO that has no writer can block, and /dev/zero has no end, so a reader that does
    // not check the kind of file first could hang. The time limit below turns such a wait into a
    // failure if the call returns late.
    struct Case {
        const char* name;
        std::function<void(const std::string&)> make;
    } cases[] = {
        {"a FIFO", [](const std::string& p) { ASSERT_EQ(0, mkfifo(p.c_str(), 0600)); }},
        {"a link to /dev/zero", [](const std::string& p) { ASSERT_EQ(0, symlink("/dev/zero", p.c_str())); }},
        {"a directory", [](const std::string& p) { ASSERT_EQ(0, mkdir(p.c_str(), 0700)); }},
        {"one byte past the limit",
         [](const std::string& p) { writeFile(p, "ConfigURL ldap://h:389/\n" + std::string(kSetupMaxSettingsFile, '#')); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The same obstacle is put under all three names, so no file is left that could supply a
        // value.
        for (const char* f : {"ldap.conf", "dbswitch.conf", "ds.conf"}) {
            std::string p = conf(f);
            ASSERT_EQ(0, system(("rm -rf '" + p + "'").c_str()));
            c.make(p);
        }
        auto start = std::chrono::steady_clock::now();
        std::string url, user, domain;
        read(url, user, domain);
        setupSetDefaultLdapInfo(root.path().c_str(), "ldap://new:1/", "someone", "d");
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
        EXPECT_EQ("(null)", url);
        EXPECT_EQ("(null)", user);
        EXPECT_EQ("(null)", domain);
        struct stat st;
        ASSERT_EQ(0, lstat(conf("ldap.conf").c_str(), &st));
        // lstat looks at the entry itself, not at a link's target. A small regular file would mean
        // that the write had replaced the obstacle; the oversized case is a regular file too,
        // hence the test on size.
        EXPECT_FALSE(S_ISREG(st.st_mode) && st.st_size < 1000) << "not replaced by a written file";
    }
    // at the limit a file is still read
    ASSERT_EQ(0, system(("rm -rf '" + conf("ldap.conf") + "'").c_str()));
    // The padding is reduced by the length of the first line, so the file is exactly
    // kSetupMaxSettingsFile bytes. The other two files are still the oversized ones from the last
    // case, so the URL has to come from this one.
    std::string body = "ConfigURL ldap://h:389/\n";
    writeFile(conf("ldap.conf"), body + std::string(kSetupMaxSettingsFile - body.size(), '#'));
    std::string url, user, domain;
    read(url, user, domain);
    EXPECT_EQ("ldap://h:389/", url);
}

TEST_F(ServerRoot, WriteEachSettingToItsFile) {
    writeFile(conf("dbswitch.conf"), "# switch\nDirectory Default ldap://old:1/\nother line\n");
    writeFile(conf("ldap.conf"), "ConfigURL ldap://kept:389/\n");
    setupSetDefaultLdapInfo(root.path().c_str(), "ldap://h:389/o=QuorvaneRoot", "admin", "example.com");
    // Null leaves a setting as it is: the second call changes the URL, while the user and domain
    // from the first call stay.
    setupSetDefaultLdapInfo(root.path().c_str(), "ldap://h:390/o=QuorvaneRoot", nullptr, nullptr);

    // The existing line is matched regardless of case and replaced where it stands, in lower case,
    // with its neighbours untouched. The URL goes to dbswitch.conf even though ldap.conf has one
    // of its own.
    EXPECT_EQ("# switch\ndirectory default ldap://h:390/o=QuorvaneRoot\nother line\n", readFile(conf("dbswitch.conf")));
    EXPECT_EQ("ConfigURL ldap://kept:389/\nadmnm  admin\n", readFile(conf("ldap.conf")));
    EXPECT_EQ("AdminDomain:example.com\n", readFile(conf("ds.conf")));

    std::string url, user, domain;
    read(url, user, domain);
    EXPECT_EQ("ldap://kept:389/", url) << "ldap.conf still comes first";
    EXPECT_EQ("admin", user);
    EXPECT_EQ("example.com", domain);
}

TEST_F(ServerRoot, OverlongSettingIsNotWritten) {
    std::string longUrl = "ldap://" + std::string(100, 'h') + ":389/";
    // This leaves 68 letters: 18 bytes of key, 7 + 68 + 5 = 80 of URL and a newline make 99. The
    // longer URL comes to 18 + 112 + 1 = 131 and is dropped whole, without creating the file.
    std::string fitting = "ldap://" + std::string(100 - 1 - 18 - 13, 'h') + ":389/";  // 99 bytes with the key
    setupSetDefaultLdapInfo(root.path().c_str(), longUrl.c_str(), nullptr, nullptr);
    EXPECT_FALSE(exists(conf("dbswitch.conf")));
    setupSetDefaultLdapInfo(root.path().c_str(), fitting.c_str(), nullptr, nullptr);
    EXPECT_EQ("directory default " + fitting + "\n", readFile(conf("dbswitch.conf")));

    // A single name of 2100 characters is beyond what common file systems accept, so no such
    // directory exists. The write has nowhere to go, and the read that follows has to give null.
    std::string deepRoot = root / std::string(2100, 'r');
    setupSetDefaultLdapInfo(deepRoot.c_str(), nullptr, "admin", nullptr);  // must not write past the path
    char* user = nullptr;
    setupGetDefaultLdapInfo(deepRoot.c_str(), nullptr, &user, nullptr);
    EXPECT_EQ("(null)", take(user));
}

}  // namespace
