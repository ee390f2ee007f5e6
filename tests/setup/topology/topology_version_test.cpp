/*
 * Checks how the version attributes of a registered product are refreshed on a live directory
 * server. The tests seed a registration carrying old values, fill a version entry, call the
 * update, then read the registration back and compare it with an earlier snapshot or with
 * literals. The fixture supplies the connection and the version entry, while the server itself is
 * shared by the whole program. Because nothing here removes seeded entries, the tests keep apart
 * by using a different domain name each, ver1 to ver4.
 */
#include "setup/topology/ProductVersion.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "setup/ldap/Ldap.h"
#include "setup/ldap/LdapEntry.h"
#include "tests/setup/topology/TopologyTestSupport.h"

namespace {

using topotest::Entry;
using topotest::read;
using topotest::Registration;

// One server serves all the tests, so a new test needs a domain name of its own or its seeding
// would collide with existing entries.
qvtest::SlapdEnvironment* g_env = qvtest::SlapdEnvironment::add(
    qvtest::SlapdOptions().database("o=QuorvaneRoot").ldif(topotest::rootLdif()).monitorVersion("Name/5.1 B2002"));

const char* const kRoot = "/srv/Server Group";  // the seeded group's server root

// Holds a root-DN connection and a version entry that starts without attributes; each test adds
// the ones its case needs.
class VersionRecord : public ::testing::Test {
protected:
    // Binds as the root DN. A failed bind is fatal here, so gtest skips the test body instead of
    // running it on a dead connection.
    void SetUp() override {
        LdapError err;
        ldap_.reset(new Ldap(err, server().url("o=QuorvaneRoot").c_str(), server().rootDN().c_str(),
                             server().rootPassword().c_str(), nullptr, nullptr));
        ASSERT_EQ(err.code(), 0);
        info_.reset(new LdapEntry(ldap_.get()));
    }
    qvtest::SlapdServer& server() { return g_env->server(); }

    // A registered product holding every version attribute, two product
    // versions, and values that the refresh must leave alone.
    Registration seed(const std::string& domain) {
        Registration r;
        r.domain = "ou=" + domain + ", o=QuorvaneRoot";
        std::string out;
        // The order of the LDIF matters: the domain and the registration are added before the
        // modify record, which needs an existing entry. EXPECT is used because a fatal gtest
        // assertion cannot stand in a function that returns a value; on failure the server's
        // output is printed and the test goes on.
        EXPECT_EQ(server().apply(topotest::domainLdif(domain) + r.ldif() + "dn: " + r.isieDN() +
                                     "\nchangetype: modify\nadd: qvVendor\nqvVendor: Old Vendor\n-\n"
                                     "add: qvProductVersion\nqvProductVersion: 4.0\nqvProductVersion: 4.1\n-\n"
                                     "add: qvBuildNumber\nqvBuildNumber: 1999\n-\n"
                                     "add: qvRevisionNumber\nqvRevisionNumber: 7\n-\n"
                                     "add: qvSerialNumber\nqvSerialNumber: SN-1\n-\n"
                                     "add: qvExpirationDate\nqvExpirationDate: never\n-\n"
                                     "add: qvBuildSecurity\nqvBuildSecurity: domestic\n-\n"
                                     "add: qvLdapSchemaVersion\nqvLdapSchemaVersion: 1\n-\n"
                                     "add: installationTimeStamp\ninstallationTimeStamp: 19990101000000Z\n-\n"
                                     "add: aci\naci: (targetattr=*)(version 3.0; acl \"kept\"; allow (read) "
                                     "userdn=\"ldap:///anyone\";)\n-\n"
                                     "add: description\ndescription: kept too\n\n",
                                 &out),
                  0)
            << out;
        return r;
    }

    // Declared before info_, which is built on this connection, so that destruction in reverse
    // order releases the entry first.
    std::unique_ptr<Ldap> ldap_;
    std::unique_ptr<LdapEntry> info_;
};

// The refresh replaces the set of version attributes as a whole: one the caller does not supply is
// deleted, not left at its old value.
TEST_F(VersionRecord, MissingAttributesGoAndTheRestStays) {
    Registration r = seed("ver1");
    Entry before = read(server(), r.isieDN());
    info_->setAttribute("qvProductVersion", "6.0");
    ASSERT_EQ(setupUpdateISIEVersionInfo(ldap_.get(), info_.get(), "Directory Server", r.host.c_str(), kRoot, "ver1"),
              0);

    Entry after = read(server(), r.isieDN());
    // Both seeded values, 4.0 and 4.1, give way to the single new one.
    EXPECT_EQ(after.values("qvProductVersion"), std::vector<std::string>{"6.0"});
    for (const char* gone : {"qvVendor", "qvBuildNumber", "qvRevisionNumber", "qvSerialNumber", "qvExpirationDate",
                             "qvBuildSecurity", "qvLdapSchemaVersion"})
        EXPECT_FALSE(after.has(gone)) << gone;
    const std::string stamp = after.first("installationTimeStamp");
    // The caller passes no time stamp, so the update must write one itself. The length 15 is
    // fourteen digits plus the closing Z, as in the seeded value.
    EXPECT_NE(stamp, "19990101000000Z");
    EXPECT_EQ(stamp.size(), 15u);
    // Compares complete value lists, so an added or lost value fails as well as a changed one.
    for (const char* kept : {"uniqueMember", "aci", "description", "cn"})
        EXPECT_EQ(after.values(kept), before.values(kept)) << kept;
}

// Goes through updateISIEVersionInfo, whereas the other tests call the setup-prefixed name, so
// both entry points are exercised.
TEST_F(VersionRecord, EveryAttributeTakesTheCallersFirstValue) {
    Registration r = seed("ver2");
    const char* names[] = {"qvVendor",       "qvProductVersion", "qvBuildNumber",   "qvRevisionNumber",
                           "qvSerialNumber", "qvExpirationDate", "qvBuildSecurity", "qvLdapSchemaVersion"};
    for (const char* name : names) {
        info_->addAttribute(name, (std::string("new ") + name).c_str());
        // Gives each attribute two values. For qvVendor the server must end up with just "new
        // qvVendor"; the second value is dropped.
        info_->addAttribute(name, "second value");
    }
    ASSERT_EQ(updateISIEVersionInfo(ldap_.get(), info_.get(), "Directory Server", r.host.c_str(), kRoot, "ver2"), 0);
    Entry after = read(server(), r.isieDN());
    for (const char* name : names)
        EXPECT_EQ(after.values(name), std::vector<std::string>{std::string("new ") + name}) << name;
}

// Each case gets one of product, host and server root wrong and keeps the other two right, so a
// match on only two of them would show up as a change. Finding no registration counts as success
// and returns 0.
TEST_F(VersionRecord, UnregisteredPlacesChangeNothing) {
    Registration r = seed("ver3");
    Entry before = read(server(), r.isieDN());
    info_->setAttribute("qvProductVersion", "6.0");
    struct Case {
        const char* what;
        const char* product;
        const char* host;
        const char* root;
    };
    const Case cases[] = {
        {"product", "Other Server", r.host.c_str(), kRoot},
        {"host", "Directory Server", "h9.example.com", kRoot},
        {"server root", "Directory Server", r.host.c_str(), "/srv/elsewhere"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(setupUpdateISIEVersionInfo(ldap_.get(), info_.get(), c.product, c.host, c.root, "ver3"), 0) << c.what;
    // Compares every attribute, including installationTimeStamp, so a call that matched nothing
    // may not even renew the stamp.
    EXPECT_EQ(read(server(), r.isieDN()).attrs, before.attrs);
}

TEST_F(VersionRecord, BadInputAndMissingDomain) {
    Registration r = seed("ver4");
    Entry before = read(server(), r.isieDN());
    // Never given an attribute, which is a different error (148) from passing no entry at all
    // (144).
    LdapEntry empty(ldap_.get());
    info_->setAttribute("qvProductVersion", "6.0");
    const char* h = r.host.c_str();
    EXPECT_EQ(setupUpdateISIEVersionInfo(nullptr, info_.get(), "Directory Server", h, kRoot, "ver4"), 144);
    EXPECT_EQ(setupUpdateISIEVersionInfo(ldap_.get(), nullptr, "Directory Server", h, kRoot, "ver4"), 144);
    EXPECT_EQ(setupUpdateISIEVersionInfo(ldap_.get(), info_.get(), nullptr, h, kRoot, "ver4"), 144);
    EXPECT_EQ(setupUpdateISIEVersionInfo(ldap_.get(), info_.get(), "Directory Server", nullptr, kRoot, "ver4"), 144);
    EXPECT_EQ(setupUpdateISIEVersionInfo(ldap_.get(), info_.get(), "Directory Server", h, nullptr, "ver4"), 144);
    EXPECT_EQ(setupUpdateISIEVersionInfo(ldap_.get(), info_.get(), "Directory Server", h, kRoot, nullptr), 144);
    EXPECT_EQ(setupUpdateISIEVersionInfo(ldap_.get(), &empty, "Directory Server", h, kRoot, "ver4"), 148);
    // A domain that does not exist is an error, unlike an unregistered product inside an existing
    // domain, which yields 0.
    EXPECT_EQ(setupUpdateISIEVersionInfo(ldap_.get(), info_.get(), "Directory Server", h, kRoot, "nosuch"), 155);
    EXPECT_EQ(read(server(), r.isieDN()).attrs, before.attrs);
}

}  // namespace
