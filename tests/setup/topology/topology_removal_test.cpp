/*
 * Runs the removal calls for instances and products against a live slapd and then reads the tree
 * back to see what went and what stayed. Each test that needs a full registration seeds a domain
 * of its own, calls a removal on its DNs and checks the levels from the instance up to the root.
 * Emptied parents go along with a product until an entry that still has children, or the root,
 * ends the climb. The result codes are checked together with the tree, because a nonzero code can
 * come before or after entries have been deleted.
 */
#include "setup/topology/SieRemoval.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "setup/ldap/Ldap.h"
#include "setup/ldap/LdapEntry.h"
#include "setup/topology/EntryWait.h"
#include "setup/topology/EntryWaitSeam.h"
#include "tests/setup/topology/TopologyTestSupport.h"

namespace {

using topotest::exists;
using topotest::Registration;

qvtest::SlapdEnvironment* g_env =
    qvtest::SlapdEnvironment::add(qvtest::SlapdOptions()
                                      .database("o=QuorvaneRoot")
                                      .ldif(topotest::rootLdif())
                                      // a DN without a comma needs a suffix of its own, and deleting a
                                      // suffix entry needs the database's own administrator
                                      .database("cn=solo")
                                      .configLine("rootdn \"cn=Sandbox Admin\"")
                                      .monitorVersion("Name/5.1 B2002"));

// Gives each test a new administrator connection and a new record of the waits, while the server
// and its entries are shared by all of them.
class Removal : public ::testing::Test {
protected:
    void SetUp() override {
        ldap_ = connect(true);
        ASSERT_NE(ldap_, nullptr);
    }
    void TearDown() override { ldap_.reset(); }

    qvtest::SlapdServer& server() { return g_env->server(); }

    // Without admin both credentials are passed as null, which gives the anonymous connection that
    // the refusal test needs for its writes to be turned down.
    std::unique_ptr<Ldap> connect(bool admin) {
        LdapError err;
        std::unique_ptr<Ldap> l(new Ldap(err, server().url("o=QuorvaneRoot").c_str(),
                                         admin ? server().rootDN().c_str() : nullptr,
                                         admin ? server().rootPassword().c_str() : nullptr, nullptr, nullptr));
        EXPECT_EQ(err.code(), 0);
        return l;
    }

    // A fresh domain with global preferences and one registration in it.
    Registration seed(const std::string& domain, std::vector<std::string> sies = {"slapd-a"}) {
        Registration r;
        r.domain = "ou=" + domain + ", o=QuorvaneRoot";
        r.sies = std::move(sies);
        std::string out;
        EXPECT_EQ(server().apply(topotest::domainLdif(domain) + r.ldif(), &out), 0) << out;
        return r;
    }
    // Also takes change records, such as a deletion. A failed ASSERT leaves only this helper, so
    // the calling test carries on after it.
    void add(const std::string& ldif) {
        std::string out;
        ASSERT_EQ(server().apply(ldif, &out), 0) << out;
    }

    // Collects the seconds of each wait. An empty record shows that a removal was seen at the
    // first look.
    topotest::RecordedSleeps sleeps_;
    std::unique_ptr<Ldap> ldap_;
};

TEST_F(Removal, MissingSieGives150AndDeletesNothing) {
    Registration r = seed("rm150");
    // The group, host and product are real and only the instance is missing, so 150 has to come
    // before the product is touched, even though the last argument asks for its removal.
    EXPECT_EQ(setupRemoveSIE(ldap_.get(), r.sieDN("slapd-zz").c_str(), 1), 150);
    EXPECT_TRUE(exists(server(), r.sieDN("slapd-a")));
    EXPECT_TRUE(exists(server(), r.isieDN()));
}

TEST_F(Removal, SieOnlyKeepsTheProductAndItsMemberValue) {
    Registration r = seed("rmsie");
    // With 0 as the last argument the work ends at the instance and its configuration child. The
    // product keeps its uniqueMember value, which then names an entry that is gone.
    EXPECT_EQ(removeSIE(ldap_.get(), r.sieDN("slapd-a").c_str(), 0), 0);
    EXPECT_FALSE(exists(server(), "cn=configuration, " + r.sieDN("slapd-a")));
    EXPECT_FALSE(exists(server(), r.sieDN("slapd-a")));
    topotest::Entry isie = topotest::read(server(), r.isieDN());
    ASSERT_FALSE(isie.dn.empty());
    EXPECT_EQ(topotest::normDNs(isie.values("uniqueMember")),
              std::vector<std::string>{topotest::normDN(r.sieDN("slapd-a"))});
    EXPECT_TRUE(sleeps_.taken().empty());
}

TEST_F(Removal, DnWithoutCommaIsDeletedThenGives159) {
    add("dn: cn=solo\nobjectClass: quorvaneServer\ncn: solo\n\n"
        "dn: cn=configuration,cn=solo\nobjectClass: qvDirectoryInfo\ncn: configuration\n\n");
    // A nonzero result does not mean that nothing happened here: both entries are deleted first.
    // The DN has no parent part that could name a product, hence 159.
    EXPECT_EQ(setupRemoveSIE(ldap_.get(), "cn=solo", 1), 159);
    EXPECT_FALSE(exists(server(), "cn=configuration,cn=solo"));
    EXPECT_FALSE(exists(server(), "cn=solo"));
}

TEST_F(Removal, TwoSiesUnderOneProductGoWithIt) {
    Registration r = seed("rmtwo", {"slapd-a", "slapd-b"});
    // With 1 as the last argument the whole product goes, including slapd-b, which the call never
    // names. setupRemoveOwnSIE is the call that spares such neighbours.
    EXPECT_EQ(setupRemoveSIE(ldap_.get(), r.sieDN("slapd-a").c_str(), 1), 0);
    EXPECT_FALSE(exists(server(), r.sieDN("slapd-b")));
    EXPECT_FALSE(exists(server(), r.isieDN()));
    // the group and host were left empty and went too; the domain keeps its preferences
    EXPECT_FALSE(exists(server(), r.groupDN()));
    EXPECT_FALSE(exists(server(), r.hostDN()));
    EXPECT_TRUE(exists(server(), r.domain));
    EXPECT_TRUE(exists(server(), "ou=Global Preferences, " + r.domain));
    EXPECT_TRUE(sleeps_.taken().empty());  // the server showed each deletion at once
}

TEST_F(Removal, LastProductOfHostRemovesGroupAndHostAndStopsAtDomain) {
    Registration r = seed("rmlast");
    EXPECT_EQ(setupRemoveISIE(ldap_.get(), r.isieDN().c_str()), 0);
    EXPECT_FALSE(exists(server(), r.sieDN("slapd-a")));
    EXPECT_FALSE(exists(server(), r.isieDN()));
    EXPECT_FALSE(exists(server(), r.groupDN()));
    EXPECT_FALSE(exists(server(), r.hostDN()));
    EXPECT_TRUE(exists(server(), r.domain));
    // the host's link to the deleted group is not a concern: the host is gone,
    // and no uniquemember value is edited anywhere
}

TEST_F(Removal, EmptiedDomainGoesButNeverTheRoot) {
    Registration r = seed("rmnoprefs");
    // without global preferences the domain is empty once the host goes
    add("dn: ou=Global Preferences, " + r.domain + "\nchangetype: delete\n\n");
    EXPECT_EQ(setupRemoveISIE(ldap_.get(), r.isieDN().c_str()), 0);
    EXPECT_FALSE(exists(server(), r.domain));
    EXPECT_TRUE(exists(server(), "o=QuorvaneRoot"));
}

TEST_F(Removal, SecondProductKeepsTheGroup) {
    Registration r = seed("rmkeep");
    // A second child keeps the group from being empty, so the climb ends there and the host is
    // never considered.
    add("dn: cn=Other Product, " + r.groupDN() + "\nobjectClass: qvApplication\ncn: Other Product\n\n");
    EXPECT_EQ(setupRemoveISIE(ldap_.get(), r.isieDN().c_str()), 0);
    EXPECT_FALSE(exists(server(), r.isieDN()));
    EXPECT_TRUE(exists(server(), "cn=Other Product, " + r.groupDN()));
    topotest::Entry group = topotest::read(server(), r.groupDN());
    // the group still lists the deleted product: member values are not edited
    EXPECT_EQ(topotest::normDNs(group.values("uniqueMember")), std::vector<std::string>{topotest::normDN(r.isieDN())});
}

TEST_F(Removal, ProductDirectlyBelowRootRemovesOnlyItself) {
    add("dn: cn=Loose Product, o=QuorvaneRoot\nobjectClass: qvApplication\ncn: Loose Product\n\n"
        "dn: cn=slapd-x, cn=Loose Product, o=QuorvaneRoot\nobjectClass: quorvaneServer\ncn: slapd-x\n\n");
    // The product's child goes with it. The next entry up is the root, which is not deleted even
    // if it were empty.
    EXPECT_EQ(setupRemoveISIE(ldap_.get(), "cn=Loose Product, o=QuorvaneRoot"), 0);
    EXPECT_FALSE(exists(server(), "cn=Loose Product, o=QuorvaneRoot"));
    EXPECT_TRUE(exists(server(), "o=QuorvaneRoot"));
}

TEST_F(Removal, MissingProductGives153) {
    Registration r = seed("rm153");
    // A missing product has its own code, unlike the 150 for a missing instance, and no cleanup of
    // the group follows.
    EXPECT_EQ(setupRemoveISIE(ldap_.get(), ("cn=No Such Product, " + r.groupDN()).c_str()), 153);
    EXPECT_TRUE(exists(server(), r.groupDN()));
}

TEST_F(Removal, RefusedDeletionIsReportedAndKeepsTheTree) {
    Registration r = seed("rmrefused");
    std::unique_ptr<Ldap> anonymous = connect(false);
    // slapd refuses anonymous writes with 8 (stronger authentication required)
    EXPECT_EQ(setupRemoveSIE(anonymous.get(), r.sieDN("slapd-a").c_str(), 1), 8);
    EXPECT_EQ(setupRemoveISIE(anonymous.get(), r.isieDN().c_str()), 8);
    // The first refused deletion ends the work, so no level of the tree is lost.
    EXPECT_TRUE(exists(server(), r.sieDN("slapd-a")));
    EXPECT_TRUE(exists(server(), r.isieDN()));
    EXPECT_TRUE(exists(server(), r.hostDN()));
}

TEST_F(Removal, MissingAndEmptyArgumentsGive144) {
    Registration r = seed("rm144");
    // Connection and DN are both required, and an empty DN counts as a missing one.
    EXPECT_EQ(setupRemoveSIE(nullptr, r.sieDN("slapd-a").c_str(), 1), 144);
    EXPECT_EQ(setupRemoveSIE(ldap_.get(), nullptr, 1), 144);
    EXPECT_EQ(setupRemoveSIE(ldap_.get(), "", 1), 144);
    EXPECT_EQ(setupRemoveISIE(nullptr, r.isieDN().c_str()), 144);
    EXPECT_EQ(removeISIE(ldap_.get(), nullptr), 144);
    EXPECT_EQ(setupRemoveISIE(ldap_.get(), ""), 144);
    EXPECT_TRUE(exists(server(), r.sieDN("slapd-a")));
}

TEST_F(Removal, WaitForRemovalChecksFiveTimesFiveSecondsApart) {
    Registration r = seed("rmwait");
    // The host exists throughout, so each check still finds it: five waits of 5 seconds, 25 in
    // all, and then 0 for "still there".
    EXPECT_EQ(waitForEntryRemoval(ldap_.get(), r.hostDN().c_str()), 0);
    EXPECT_EQ(sleeps_.taken(), (std::vector<unsigned>{5, 5, 5, 5, 5}));

    // Needed so that the last check sees only the waits of the next two calls. Both give 1 without
    // waiting, a null DN being treated like an entry that is gone.
    sleeps_.clear();
    EXPECT_EQ(waitForEntryRemoval(ldap_.get(), ("cn=gone, " + r.hostDN()).c_str()), 1);
    EXPECT_EQ(waitForEntryRemoval(ldap_.get(), nullptr), 1);
    EXPECT_TRUE(sleeps_.taken().empty());
}

}  // namespace
