// Loading LDIF files into a directory server: placement below a base DN,
// merging and replacing, the class suffix and failures in the setup log.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "setup/ldap/Ldap.h"
#include "setup/ldap/LdapError.h"
#include "setup/topology/LdifLoader.h"
#include "setup/util/InstallLog.h"
#include "tests/setup/ldap/LdifTestDirectory.h"
#include "tests/setup/util/util_suitelog.h"
#include "tests/support/SlapdSandbox.h"
#include "tests/support/TestFiles.h"

namespace {

// Parents stand before their children, as an entry can only be added below one that exists. There
// is no "ou=missing", which the failure tests rely on.
const char* kTree = "dn: o=QuorvaneRoot\nobjectClass: organization\no: QuorvaneRoot\n\n"
                    "dn: ou=sales, o=QuorvaneRoot\nobjectClass: organizationalUnit\nou: sales\n\n"
                    "dn: ou=Global Preferences, ou=sales, o=QuorvaneRoot\nobjectClass: organizationalUnit\n"
                    "ou: Global Preferences\n";

qvtest::SlapdEnvironment* env =
    qvtest::SlapdEnvironment::add(qvtest::SlapdOptions().database("o=QuorvaneRoot").ldif(kTree));

// Loads go through ldap_, while the results are read with separate searches, so a check sees what
// the server stored and not what the loading connection believes.
class LdifLoad : public testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(log_.open("ldifload")); }
    static void TearDownTestSuite() { log_.close(); }

    void SetUp() override {
        qvtest::SlapdServer& s = env->server();
        ASSERT_TRUE(s.running());
        LdapError err;
        ldap_.reset(new Ldap(err, s.url("o=QuorvaneRoot").c_str(), s.rootDN().c_str(), s.rootPassword().c_str()));
        ASSERT_EQ(err.code(), 0) << err.message();
        // Marked after connecting, so that newLines() returns what the test itself caused and not
        // the lines of earlier tests.
        log_.mark();
    }

    // Written in binary mode so the line ends reach the loader unchanged. The stream is a
    // temporary that closes at the end of the statement, so the file is complete when its path is
    // returned.
    std::string file(const std::string& name, const std::string& text) {
        std::string path = log_.dir() + "/" + name;
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    // A missing entry gives an empty map, so empty() serves as the test for absence. Attribute
    // names are looked up in lower case whatever the file used, as with "seealso" below.
    ldiftest::Values entry(const std::string& dn) {
        qvtest::SlapdServer& s = env->server();
        auto found = ldiftest::search(s.url(), s.rootDN(), s.rootPassword(), dn, LDAP_SCOPE_BASE);
        return found.empty() ? ldiftest::Values() : found.begin()->second;
    }
    // Counts the entry at the top as well, so it is meant for comparing before and after, not as a
    // number of children.
    size_t subtreeSize(const std::string& dn) {
        qvtest::SlapdServer& s = env->server();
        return ldiftest::search(s.url(), s.rootDN(), s.rootPassword(), dn, LDAP_SCOPE_SUBTREE).size();
    }

    static utiltest::SuiteLog log_;
    std::unique_ptr<Ldap> ldap_;
};

utiltest::SuiteLog LdifLoad::log_;

using Strings = std::vector<std::string>;

// Three cases of where an entry goes: its dn is put in front of the base DN, the base DN alone
// names an entry without a dn, and with neither the entry is skipped without an error.
TEST_F(LdifLoad, PlacesEntriesBelowTheBaseDN) {
    const char* base = "ou=Global Preferences, ou=sales, o=QuorvaneRoot";
    std::string path =
        file("console.ldif", "dn: cn=Console\nobjectClass: qvResourceRef\ncn: Console\ndescription: the console\n");
    EXPECT_EQ(setupUpdateLdifEntries(ldap_.get(), base, path.c_str(), nullptr), 0);
    ldiftest::Values e = entry("cn=Console, ou=Global Preferences, ou=sales, o=QuorvaneRoot");
    EXPECT_EQ(e["description"], Strings{"the console"});
    // The file names only qvResourceRef; the stored entry has "top" as well, so the expected list
    // is longer than the text loaded.
    EXPECT_EQ(e["objectclass"], (Strings{"qvResourceRef", "top"}));

    // Without a dn line the entry is the base DN itself.
    std::string noDn = file("nodn.ldif", "objectClass: qvResourceRef\ncn: At Base\ndescription: here\n");
    EXPECT_EQ(setupUpdateLdifEntries(ldap_.get(), "cn=At Base, ou=sales, o=QuorvaneRoot", noDn.c_str(), nullptr), 0);
    EXPECT_EQ(entry("cn=At Base, ou=sales, o=QuorvaneRoot")["description"], Strings{"here"});

    // Without a base DN, such entries are skipped and nothing is written.
    size_t before = subtreeSize("o=QuorvaneRoot");
    std::string two = file("nodn2.ldif", "objectClass: qvResourceRef\ncn: a\n\nobjectClass: qvResourceRef\ncn: b\n");
    EXPECT_EQ(setupUpdateLdifEntries(ldap_.get(), nullptr, two.c_str(), nullptr), 0);
    // Together with the result 0 and the empty log, this shows that skipping is not treated as a
    // failure.
    EXPECT_EQ(subtreeSize("o=QuorvaneRoot"), before);
    EXPECT_TRUE(log_.newLines().empty());
}

// One file is loaded three times: to create the entries, to merge after a change on the server,
// and to replace. The same input thus shows the difference between the two calls.
TEST_F(LdifLoad, SecondLoadMergesOrReplaces) {
    const std::string text =
        "dn: cn=Merge, ou=sales, o=QuorvaneRoot\nobjectClass: qvResourceRef\ncn: Merge\ndescription: from file\n\n"
        "dn: cn=Replace, ou=sales, o=QuorvaneRoot\nobjectClass: qvResourceRef\ncn: Replace\ndescription: from file\n";
    std::string path = file("twice.ldif", text);
    EXPECT_EQ(setupUpdateLdifEntries(ldap_.get(), nullptr, path.c_str(), nullptr), 0);
    // Someone changes both entries on the server in between.
    for (const char* cn : {"Merge", "Replace"})
        ASSERT_EQ(env->server().apply(std::string("dn: cn=") + cn +
                                      ", ou=sales, o=QuorvaneRoot\nchangetype: modify\nadd: description\n"
                                      "description: on server\n-\nadd: seeAlso\nseeAlso: cn=elsewhere\n"),
                  0);

    EXPECT_EQ(setupUpdateLdifEntries(ldap_.get(), nullptr, path.c_str(), nullptr), 0);
    ldiftest::Values merged = entry("cn=Merge, ou=sales, o=QuorvaneRoot");
    // The file's value is already there and is not doubled, and the value added on the server
    // survives. The seeAlso value, which the file does not mention, survives too.
    EXPECT_EQ(merged["description"], (Strings{"from file", "on server"}));
    EXPECT_EQ(merged["seealso"], Strings{"cn=elsewhere"});

    EXPECT_EQ(setupReplaceLdifEntries(ldap_.get(), nullptr, path.c_str(), nullptr), 0);
    ldiftest::Values replaced = entry("cn=Replace, ou=sales, o=QuorvaneRoot");
    // Compares the entry as a whole, so anything left from the server-side change would fail: "on
    // server" and the seeAlso attribute must both be gone.
    EXPECT_EQ(replaced,
              (ldiftest::Values{
                  {"cn", {"Replace"}}, {"description", {"from file"}}, {"objectclass", {"qvResourceRef", "top"}}}));
}

// The last argument is appended after an "@": com.example.Panel becomes
// com.example.Panel@console-5.1.jar. The attribute name is matched without regard to case, and the
// same text under description stays as it is.
TEST_F(LdifLoad, ClassSuffixGoesOnClassNamesOnly) {
    std::string path =
        file("classes.ldif", "dn: cn=Classes, ou=sales, o=QuorvaneRoot\nobjectClass: qvResourceRef\ncn: Classes\n"
                             "qvClassName: com.example.Panel\nqvclassname: com.example.Tree\n"
                             "description: com.example.Panel\n");
    EXPECT_EQ(setupUpdateLdifEntries(ldap_.get(), nullptr, path.c_str(), "console-5.1.jar"), 0);
    ldiftest::Values e = entry("cn=Classes, ou=sales, o=QuorvaneRoot");
    EXPECT_EQ(e["qvclassname"], (Strings{"com.example.Panel@console-5.1.jar", "com.example.Tree@console-5.1.jar"}));
    EXPECT_EQ(e["description"], Strings{"com.example.Panel"});
}

TEST_F(LdifLoad, FailedEntryIsLoggedAndTheLoadGoesOn) {
    std::string path =
        file("fails.ldif", "dn: cn=Orphan, ou=missing, o=QuorvaneRoot\nobjectClass: qvResourceRef\ncn: Orphan\n\n"
                           "dn: cn=After, ou=sales, o=QuorvaneRoot\nobjectClass: qvResourceRef\ncn: After\n");
    // The result is that of the last entry. The first one fails for lack of its parent, the second
    // succeeds, and the call returns 0, so a caller learns of the earlier failure only from the
    // log.
    EXPECT_EQ(setupUpdateLdifEntries(ldap_.get(), nullptr, path.c_str(), nullptr), 0);
    EXPECT_FALSE(entry("cn=After, ou=sales, o=QuorvaneRoot").empty());
    std::vector<std::string> lines = log_.newLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("] - [ldif] Fatal updating dn: cn=Orphan, ou=missing, o=QuorvaneRoot"), std::string::npos)
        << lines[0];

    // The same failure last: its code is the result.
    std::string last =
        file("failslast.ldif", "dn: cn=Orphan, ou=missing, o=QuorvaneRoot\nobjectClass: qvResourceRef\ncn: Orphan\n");
    // With no later entry to succeed, the failure becomes the result.
    EXPECT_EQ(setupUpdateLdifEntries(ldap_.get(), nullptr, last.c_str(), nullptr), LDAP_NO_SUCH_OBJECT);
}

// A null connection, a file that does not exist and a null path all give 144, through each of the
// four entry points. The search at the end confirms that nothing from the valid file was written.
TEST_F(LdifLoad, MissingConnectionOrFile) {
    std::string path =
        file("one.ldif", "dn: cn=Never, ou=sales, o=QuorvaneRoot\nobjectClass: qvResourceRef\ncn: Never\n");
    EXPECT_EQ(setupUpdateLdifEntries(nullptr, nullptr, path.c_str(), nullptr), 144);
    EXPECT_EQ(setupReplaceLdifEntries(ldap_.get(), nullptr, (log_.dir() + "/absent.ldif").c_str(), nullptr), 144);
    EXPECT_EQ(insertLdifEntries(ldap_.get(), nullptr, nullptr, nullptr), 144);
    EXPECT_EQ(loadLdifEntries(nullptr, nullptr, path.c_str(), nullptr, 1), 144);
    EXPECT_TRUE(entry("cn=Never, ou=sales, o=QuorvaneRoot").empty());
}

// This call takes a URL and credentials and makes the connection itself, so a refused login
// becomes one of its results: the wrong password gives 146, apart from the 144 for missing
// arguments. The base DN is used as in the other loads, putting cn=Plugin below ou=sales.
TEST_F(LdifLoad, PluginEntriesOnAConnectionOfTheirOwn) {
    qvtest::SlapdServer& s = env->server();
    std::string path = file("plugin.ldif", "dn: cn=Plugin\nobjectClass: qvResourceRef\ncn: Plugin\n");
    std::string url = s.url("o=QuorvaneRoot");
    EXPECT_EQ(setupInsertPluginLdifEntries(url.c_str(), "ou=sales, o=QuorvaneRoot", s.rootDN().c_str(),
                                           s.rootPassword().c_str(), path.c_str()),
              0);
    EXPECT_FALSE(entry("cn=Plugin, ou=sales, o=QuorvaneRoot").empty());
    EXPECT_EQ(
        insertPluginLdifEntries(url.c_str(), "ou=sales, o=QuorvaneRoot", s.rootDN().c_str(), "wrong", path.c_str()),
        146);
}

}  // namespace
