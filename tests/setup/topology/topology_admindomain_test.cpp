/*
 * Runs the admin-domain functions against a live slapd and checks both the codes they return and
 * what the directory then holds. The functions work through an Ldap connection, while seeding and
 * reading back go around it. Fixture tests share one server that already has its root entry, and
 * nothing here cleans up after them, so each seeds domain names of its own. A missing root needs a
 * separate, empty server.
 */
#include "setup/topology/AdminDomain.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "setup/ldap/Ldap.h"
#include "setup/ldap/LdapEntry.h"
#include "tests/setup/topology/TopologyTestSupport.h"

namespace {

using topotest::Entry;
using topotest::exists;
using topotest::read;

// The root entry is seeded here because the domains added later are its children, and an LDAP
// server refuses an entry whose parent is missing.
qvtest::SlapdEnvironment* g_env = qvtest::SlapdEnvironment::add(
    qvtest::SlapdOptions().database("o=QuorvaneRoot").ldif(topotest::rootLdif()).monitorVersion("Name/5.1 B2002"));

// Written out instead of taken from the library's constant, so a wrong constant cannot match
// itself.
const char* const kGlobalPrefsAci =
    "(targetattr=*)(version 3.0; acl \"Enable anonymous access\"; allow(read,search) userdn=\"ldap:///anyone\";)";

// With admin false both DN and password are null, for an anonymous connection. The check is an
// EXPECT because ASSERT needs a function returning void.
std::unique_ptr<Ldap> connectTo(const qvtest::SlapdServer& server, bool admin = true) {
    LdapError err;
    std::unique_ptr<Ldap> l(new Ldap(err, server.url("o=QuorvaneRoot").c_str(),
                                     admin ? server.rootDN().c_str() : nullptr,
                                     admin ? server.rootPassword().c_str() : nullptr, nullptr, nullptr));
    EXPECT_EQ(err.code(), 0);
    return l;
}

class AdminDomain : public ::testing::Test {
protected:
    void SetUp() override { ldap_ = connectTo(server()); }
    qvtest::SlapdServer& server() { return g_env->server(); }
    // A failed ASSERT leaves only this helper: the failure is recorded, but the calling test goes
    // on.
    void add(const std::string& ldif) {
        std::string out;
        ASSERT_EQ(server().apply(ldif, &out), 0) << out;
    }
    std::unique_ptr<Ldap> ldap_;
};

TEST_F(AdminDomain, CheckFindsTheDomainByNameOrDn) {
    add(topotest::domainLdif("chk"));
    EXPECT_EQ(setupCheckAdminDomain(ldap_.get(), "chk"), 0);
    EXPECT_EQ(checkAdminDomain(ldap_.get(), "ou=chk, o=QuorvaneRoot"), 0);
    EXPECT_EQ(setupCheckAdminDomain(ldap_.get(), "nosuchdomain"), 153);
    EXPECT_EQ(setupCheckAdminDomain(ldap_.get(), nullptr), 144);
}

TEST_F(AdminDomain, FrameworkOfANamedDomain) {
    add(topotest::domainLdif("fw"));
    EXPECT_EQ(setupInstallFramework(ldap_.get(), "fw"), 0);
    Entry prefs = read(server(), "ou=Global Preferences, ou=fw, o=QuorvaneRoot");
    EXPECT_EQ(prefs.values("aci"), std::vector<std::string>{kGlobalPrefsAci});
    EXPECT_EQ(prefs.first("description"), "Default branch for Brenvik Server Products Global Preferences");
    // cn=Delete Me is the entry the write probe uses, so none may be left after an install.
    EXPECT_FALSE(exists(server(), "cn=Delete Me, ou=fw, o=QuorvaneRoot"));
    EXPECT_EQ(setupInstallFramework(ldap_.get(), "nosuchdomain"), 155);
}

TEST_F(AdminDomain, FrameworkWithoutNameUsesTheServersContainer) {
    add("dn: ou=legacy, o=QuorvaneRoot\nobjectClass: organizationalUnit\nou: legacy\n\n"
        "dn: ou=QuorvaneServers, ou=legacy, o=QuorvaneRoot\nobjectClass: organizationalUnit\nou: QuorvaneServers\n\n");
    // The container sits below ou=legacy, so a null name can only be resolved by looking deeper
    // than the root's own children.
    EXPECT_EQ(setupInstallFramework(ldap_.get(), nullptr), 0);
    EXPECT_TRUE(exists(server(), "ou=Global Preferences, ou=QuorvaneServers, ou=legacy, o=QuorvaneRoot"));
}

TEST_F(AdminDomain, WriteProbeRemovesAnOldProbe) {
    // An old probe entry is seeded first; the call must still return 0 and clear it, though adding
    // an existing DN is an LDAP error.
    add(topotest::domainLdif("probe") +
        "dn: cn=Delete Me, ou=probe, o=QuorvaneRoot\nobjectClass: qvResourceRef\ncn: cn=Delete Me\n\n");
    EXPECT_EQ(setupIsSubTreeWritable(ldap_.get(), "ou=probe, o=QuorvaneRoot"), 0);
    EXPECT_FALSE(exists(server(), "cn=Delete Me, ou=probe, o=QuorvaneRoot"));
    EXPECT_EQ(isSubTreeWritable(ldap_.get(), "ou=probe, o=QuorvaneRoot"), 0);
    EXPECT_FALSE(exists(server(), "cn=Delete Me, ou=probe, o=QuorvaneRoot"));
}

TEST_F(AdminDomain, WriteProbePassesRefusalsOn) {
    add(topotest::domainLdif("probe2"));
    // 32 is LDAP's noSuchObject, passed on as it is and not mapped to a setup code such as 153.
    EXPECT_EQ(setupIsSubTreeWritable(ldap_.get(), "ou=nowhere, o=QuorvaneRoot"), 32);
    std::unique_ptr<Ldap> anonymous = connectTo(server(), false);
    // slapd refuses anonymous writes with 8 (stronger authentication required)
    EXPECT_EQ(setupIsSubTreeWritable(anonymous.get(), "ou=probe2, o=QuorvaneRoot"), 8);
    EXPECT_EQ(setupInstallFramework(anonymous.get(), "probe2"), 8);
    // The lookup binds as the administrator, so a miss means nothing was written, not that the
    // entry was hidden.
    EXPECT_FALSE(exists(server(), "ou=Global Preferences, ou=probe2, o=QuorvaneRoot"));
}

TEST_F(AdminDomain, GuessNamesTheFirstDomainTheServerReturns) {
    add(topotest::domainLdif("guess-a") + topotest::domainLdif("guess-b"));
    // The order of search results is up to the server, and other tests may have left domains, so
    // the expected name comes from a search and not from the seeds.
    std::vector<Entry> domains = topotest::search(server(), "o=QuorvaneRoot", "one", "(objectclass=qvAdminDomain)");
    ASSERT_GE(domains.size(), 2u);
    char* name = setupGuessAdminDomainName(server().url("o=QuorvaneRoot").c_str(), nullptr, nullptr);
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(std::string(name), domains[0].first("ou"));
    // The name is a C heap string that belongs to the caller.
    free(name);
    EXPECT_EQ(guessAdminDomainName(nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(setupGuessAdminDomainName("http://127.0.0.1/", nullptr, nullptr), nullptr);
    EXPECT_EQ(setupGuessAdminDomainName(server().url("o=QuorvaneRoot").c_str(), server().rootDN().c_str(), "wrong"),
              nullptr);
}

TEST_F(AdminDomain, ConfigEntryAciIsAddedLocally) {
    LdapEntry entry(ldap_.get());
    EXPECT_EQ(setupCreateACIForConfigEntry(&entry, "cn=Server Group, cn=h1, ou=d, o=QuorvaneRoot"), 0);
    // The array ends with a null pointer and has to be released with freeAttributes.
    char** acis = entry.getAttributes("aci");
    ASSERT_NE(acis, nullptr);
    EXPECT_STREQ(acis[0], "(targetattr=*)(version 3.0; acl \"Enable Server configuration\"; allow (all) "
                          "groupdn=\"ldap:///cn=Server Group, cn=h1, ou=d, o=QuorvaneRoot\";)");
    EXPECT_EQ(acis[1], nullptr);
    LdapEntry::freeAttributes(acis);

    LdapEntry unconnected(nullptr);
    EXPECT_EQ(createACIForConfigEntry(&unconnected, "cn=g"), 144);
    EXPECT_EQ(unconnected.getAttributes("aci"), nullptr);
    EXPECT_EQ(setupCreateACIForConfigEntry(nullptr, "cn=g"), 144);
    EXPECT_EQ(setupCreateACIForConfigEntry(&entry, nullptr), 144);
}

TEST(AdminDomainWithoutRoot, RootMissingComesFirstThenNoContainer) {
    qvtest::SlapdServer bare(qvtest::SlapdOptions().database("o=QuorvaneRoot"));
    std::string why;
    ASSERT_TRUE(bare.start(&why)) << why;
    std::unique_ptr<Ldap> ldap = connectTo(bare);
    // Null gives 149 here but 144 when the root exists, so the root is checked before the
    // argument.
    EXPECT_EQ(setupCheckAdminDomain(ldap.get(), nullptr), 149);
    EXPECT_EQ(setupCheckAdminDomain(ldap.get(), "d"), 149);
    EXPECT_EQ(setupInstallFramework(ldap.get(), nullptr), 149);
    EXPECT_EQ(setupGuessAdminDomainName(bare.url("o=QuorvaneRoot").c_str(), nullptr, nullptr), nullptr);

    // With the root added, the same install call moves on from 149 to 155: the root is found, but
    // no container is.
    ASSERT_EQ(bare.apply(topotest::rootLdif()), 0);
    EXPECT_EQ(setupInstallFramework(ldap.get(), nullptr), 155);
    EXPECT_EQ(setupGuessAdminDomainName(bare.url("o=QuorvaneRoot").c_str(), nullptr, nullptr), nullptr);
}

}  // namespace
