/*
 * Stores user directory settings in a live slapd and reads them back through the global, instance
 * and server group lookups. A URL that names several servers is split on writing into one URL and
 * a failover list, and the readers join the two again. The instance and group lookups reach the
 * settings through reference entries, so those tests first build a global record and then
 * something that points to it. The tests share the server, and each one that writes does so in
 * domains of its own. Text returned through the output pointers belongs to the caller, who
 * releases it with free.
 */
#include "setup/topology/UserDirectory.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "setup/ldap/Ldap.h"
#include "setup/ldap/LdapEntry.h"
#include "setup/topology/SieCreation.h"
#include "setup/topology/UserDirectoryLookup.h"
#include "tests/setup/topology/TopologyCutProxy.h"
#include "tests/setup/topology/TopologyTestSupport.h"

namespace {

using topotest::Entry;
using topotest::read;

qvtest::SlapdEnvironment* g_env = qvtest::SlapdEnvironment::add(
    qvtest::SlapdOptions().database("o=QuorvaneRoot").ldif(topotest::rootLdif()).monitorVersion("Name/5.1 B2002"));

// The three outputs of a reader, released at the end.
struct Record {
    // The pointers start as null so that the destructor also works when a reader fails or leaves
    // an output unset; free does nothing for null.
    char* url = nullptr;
    char* bindDN = nullptr;
    char* bindPwd = nullptr;
    ~Record() {
        free(url);
        free(bindDN);
        free(bindPwd);
    }
    // A std::string must not be built from a null pointer. The substitute text also keeps an unset
    // output distinct from an empty one in a failed comparison.
    static std::string text(const char* s) { return s != nullptr ? s : "(null)"; }
};

class UserDirectory : public ::testing::Test {
protected:
    void SetUp() override { ldap_ = connect(server().url()); }
    qvtest::SlapdServer& server() { return g_env->server(); }
    // Takes the URL as an argument so that a test can put a proxy between itself and the server.
    std::unique_ptr<Ldap> connect(const std::string& url) { return topotest::connectAsRoot(server(), url); }
    // A domain with its global preferences.
    std::string domain(const std::string& name) {
        // The domain has to come first in the LDIF, because the server refuses an entry whose
        // parent is missing. A failure is reported with EXPECT, as ASSERT cannot be used in a
        // function that returns a string.
        std::string out;
        EXPECT_EQ(server().apply(topotest::domainLdif(name) + "dn: ou=Global Preferences, ou=" + name +
                                     ", o=QuorvaneRoot\nobjectClass: organizationalUnit\nou: Global Preferences\n\n",
                                 &out),
                  0)
            << out;
        return "ou=" + name + ", o=QuorvaneRoot";
    }
    std::unique_ptr<Ldap> ldap_;
};

TEST_F(UserDirectory, FailoverServersAreStoredApartAndJoinedOnReading) {
    struct Case {
        const char* domain;
        const char* url;
        const char* storedUrl;
        const char* storedList;
    };
    const Case cases[] = {
        {"ud-three", "ldap://h1:389 h2:389 h3:389/o=userRoot", "ldap://h1:389/o=userRoot", "h2:389 h3:389"},
        {"ud-one", "ldap://h1:389/o=userRoot", "ldap://h1:389/o=userRoot", ""},
        {"ud-nobase", "ldap://h1:389 h2:389", "ldap://h1:389", "h2:389"},
        {"ud-slashdn", "ldap://h1:389 h2:389/o=a/b", "ldap://h1:389/o=a/b", "h2:389"},
        // blanks in the base DN separate no servers
        {"ud-blankdn", "ldap://h1:389/ou=People, o=Example Corp", "ldap://h1:389/ou=People, o=Example Corp", ""},
        {"ud-blankdn2", "ldap://h1:389 h2:389/ou=People, o=x", "ldap://h1:389/ou=People, o=x", "h2:389"},
    };
    for (const Case& c : cases) {
        const std::string dom = domain(c.domain);
        ASSERT_EQ(setupAddGlobalUserDirectory(ldap_.get(), c.domain, c.url, "cn=reader", "secret"), 0) << c.url;
        // Read straight from the server, since the library's reader joins the parts again and
        // would hide a wrong split.
        Entry stored = read(server(), "cn=UserDirectory, ou=Global Preferences, " + dom);
        EXPECT_EQ(stored.first("qvDirectoryURL"), c.storedUrl);
        ASSERT_EQ(stored.values("qvDirectoryFailoverList").size(), 1u) << c.url;  // also when empty
        EXPECT_EQ(stored.first("qvDirectoryFailoverList"), c.storedList);
        EXPECT_EQ(stored.first("cn"), "UserDirectory");
        EXPECT_EQ(stored.first("qvBindDN"), "cn=reader");
        EXPECT_EQ(stored.first("qvBindPassword"), "secret");

        Record r;
        ASSERT_EQ(setupGetGlobalUserDirectory(ldap_.get(), c.domain, &r.url, &r.bindDN, &r.bindPwd), 0);
        // Joining must give back the exact text that was stored, including URLs without a base and
        // those with blanks in it.
        EXPECT_EQ(Record::text(r.url), c.url);
        EXPECT_EQ(Record::text(r.bindDN), "cn=reader");
        EXPECT_EQ(Record::text(r.bindPwd), "secret");
    }
}

TEST_F(UserDirectory, NameAndDnNameTheSameRecordWhichIsNeverChanged) {
    const std::string dom = domain("sales");
    // The first call names the domain by its short name, the next by its DN, and both lead to one
    // record. The second still gives 0 although its URL is dropped, so success does not prove that
    // the values passed are the ones stored.
    ASSERT_EQ(addGlobalUserDirectory(ldap_.get(), "sales", "ldap://first:389/o=a", "cn=only", nullptr), 0);
    EXPECT_EQ(setupAddGlobalUserDirectory(ldap_.get(), dom.c_str(), "ldap://second:389/o=b", nullptr, nullptr), 0);
    Entry stored = read(server(), "cn=UserDirectory, ou=Global Preferences, ou=sales, o=QuorvaneRoot");
    EXPECT_EQ(stored.first("qvDirectoryURL"), "ldap://first:389/o=a");
    EXPECT_EQ(stored.first("qvBindDN"), "cn=only");
    EXPECT_FALSE(stored.has("qvBindPassword"));  // a bind DN without a password
}

TEST_F(UserDirectory, InstanceRecordFollowsItsReference) {
    const std::string dom = domain("inst");
    ASSERT_EQ(setupAddGlobalUserDirectory(ldap_.get(), "inst", "ldap://u1:389 u2:389/o=people", "cn=r", "pw"), 0);
    const std::string sieDN = "cn=slapd-a, " + dom;
    // The configuration entry holds only a reference and no URL of its own, so the values read
    // below can come only from the global record.
    ASSERT_EQ(server().apply("dn: " + sieDN +
                             "\nobjectClass: quorvaneServer\ncn: slapd-a\n\n"
                             "dn: cn=configuration, " +
                             sieDN +
                             "\nobjectClass: qvDirectoryInfo\ncn: configuration\n"
                             "qvDirectoryInfoRef: cn=UserDirectory, ou=Global Preferences, " +
                             dom + "\n\n"),
              0);
    Record r;
    ASSERT_EQ(getUserDirectory(ldap_.get(), sieDN.c_str(), &r.url, &r.bindDN, &r.bindPwd), 0);
    EXPECT_EQ(Record::text(r.url), "ldap://u1:389 u2:389/o=people");
    EXPECT_EQ(Record::text(r.bindDN), "cn=r");
    EXPECT_EQ(Record::text(r.bindPwd), "pw");

    Record onlyUrl;  // the bind outputs are optional
    // Null for the two bind outputs must not disturb the URL, which is still joined with its
    // failover list.
    ASSERT_EQ(setupGetUserDirectory(ldap_.get(), sieDN.c_str(), &onlyUrl.url, nullptr, nullptr), 0);
    EXPECT_EQ(Record::text(onlyUrl.url), "ldap://u1:389 u2:389/o=people");
}

TEST_F(UserDirectory, ReferenceChainOfFourEndsAtTheThird) {
    const std::string dom = domain("chain");
    const std::string sieDN = "cn=slapd-a, " + dom;
    // Takes the cn from the DN: in "cn=second, ou=chain" the comma is at 9, so 9 - 3 = 6
    // characters from position 3 give "second". It works only for DNs that begin with "cn=" and
    // contain a comma. The last newline adds the blank line that ends an LDIF record.
    auto record = [&](const std::string& dn, const std::string& body) {
        return "dn: " + dn + "\nobjectClass: qvDirectoryInfo\ncn: " + dn.substr(3, dn.find(',') - 3) + "\n" + body +
               "\n";
    };
    ASSERT_EQ(server().apply("dn: " + sieDN + "\nobjectClass: quorvaneServer\ncn: slapd-a\n\n" +
                             record("cn=configuration, " + sieDN, "qvDirectoryInfoRef: cn=second, " + dom + "\n") +
                             record("cn=second, " + dom, "qvDirectoryInfoRef: cn=third, " + dom + "\n") +
                             record("cn=third, " + dom,
                                    "qvDirectoryInfoRef: cn=fourth, " + dom + "\nqvBindDN: cn=third reader\n") +
                             record("cn=fourth, " + dom, "qvDirectoryURL: ldap://never:389/o=x\n")),
              0);
    Record r;
    // The three reads go to configuration, second and third. The URL sits in the fourth entry and
    // is not reached, yet the result is 0, so a caller has to check the URL for null as well.
    EXPECT_EQ(setupGetUserDirectory(ldap_.get(), sieDN.c_str(), &r.url, &r.bindDN, &r.bindPwd), 0);
    EXPECT_EQ(r.url, nullptr);
    EXPECT_EQ(Record::text(r.bindDN), "cn=third reader");  // the values of the entry it stopped at
    EXPECT_EQ(r.bindPwd, nullptr);
}

TEST_F(UserDirectory, MissingConfigurationEntryGives153AfterThreeReads) {
    const std::string dom = domain("noconf");
    CutProxy counter(server().port());  // never cut: it only counts the requests
    std::unique_ptr<Ldap> ldap = connect(counter.url());
    // Taken after connecting, so that the requests of the bind are not counted.
    const long before = counter.forwarded();
    Record r;
    EXPECT_EQ(setupGetUserDirectory(ldap.get(), ("cn=slapd-gone, " + dom).c_str(), &r.url, &r.bindDN, &r.bindPwd), 153);
    // A missing entry is not given up at the first read: the three reads allowed for following
    // references are all spent on it.
    EXPECT_EQ(counter.forwarded() - before, 3);
    EXPECT_EQ(r.url, nullptr);
    EXPECT_EQ(r.bindDN, nullptr);
}

TEST_F(UserDirectory, ServerGroupRecordOfARegisteredServer) {
    const std::string dom = domain("local");
    ASSERT_EQ(setupAddGlobalUserDirectory(ldap_.get(), "local", "ldap://users:389/o=people", "cn=r", "pw"), 0);
    // the group that a registration makes refers to the global record
    const char* root = "/srv/a(b)*\\c";
    // Only attributes are set here; the registration call below is what puts entries for them into
    // the directory.
    LdapEntry sie(ldap_.get()), isie(ldap_.get());
    sie.setAttribute("objectclass", "quorvaneServer");
    sie.setAttribute("qvServerID", "slapd-a");
    isie.setAttribute("objectclass", "top");
    isie.setAttribute("cn", "Directory Server");
    isie.setAttribute("qvProductVersion", "5.1");
    ASSERT_EQ(setupCreateSIE(&sie, &isie, "h1.example.com", root, "local"), 0);

    Record r;
    ASSERT_EQ(setupGetLocalUserDirectory(ldap_.get(), "local", "h1.example.com", root, &r.url, &r.bindDN, &r.bindPwd),
              0);
    EXPECT_EQ(Record::text(r.url), "ldap://users:389/o=people");
    EXPECT_EQ(Record::text(r.bindPwd), "pw");

    Record none;
    EXPECT_EQ(getLocalUserDirectory(ldap_.get(), dom.c_str(), "h1.example.com", "/srv/*", &none.url, nullptr, nullptr),
              153);
    EXPECT_EQ(none.url, nullptr);
}

TEST_F(UserDirectory, MissingArgumentsLeaveTheOutputsAlone) {
    // The outputs point to a local array that must not be freed, which is why they are plain
    // pointers and not a Record. Comparing addresses at the end shows that no call replaced or
    // cleared them.
    char marker[] = "untouched";
    char* url = marker;
    char* bindDN = marker;
    EXPECT_EQ(setupAddGlobalUserDirectory(nullptr, "d", "ldap://h:389/o=x", nullptr, nullptr), 144);
    EXPECT_EQ(setupAddGlobalUserDirectory(ldap_.get(), nullptr, "ldap://h:389/o=x", nullptr, nullptr), 144);
    EXPECT_EQ(setupAddGlobalUserDirectory(ldap_.get(), "d", nullptr, nullptr, nullptr), 144);
    // From here on each call omits one required argument. The password output is null throughout,
    // which is allowed and so cannot be the cause of the 144.
    EXPECT_EQ(setupGetUserDirectory(nullptr, "cn=s", &url, &bindDN, nullptr), 144);
    EXPECT_EQ(setupGetUserDirectory(ldap_.get(), nullptr, &url, &bindDN, nullptr), 144);
    EXPECT_EQ(setupGetUserDirectory(ldap_.get(), "cn=s", nullptr, &bindDN, nullptr), 144);
    EXPECT_EQ(setupGetLocalUserDirectory(ldap_.get(), nullptr, "h", "/r", &url, &bindDN, nullptr), 144);
    EXPECT_EQ(setupGetLocalUserDirectory(ldap_.get(), "d", nullptr, "/r", &url, &bindDN, nullptr), 144);
    EXPECT_EQ(setupGetLocalUserDirectory(ldap_.get(), "d", "h", nullptr, &url, &bindDN, nullptr), 144);
    EXPECT_EQ(setupGetLocalUserDirectory(ldap_.get(), "d", "h", "/r", nullptr, &bindDN, nullptr), 144);
    EXPECT_EQ(url, marker);
    EXPECT_EQ(bindDN, marker);
}

}  // namespace
