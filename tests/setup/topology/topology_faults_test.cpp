// A server that goes away in the middle of a registration or a removal: the
// call reports it, and running it again finishes the work. Every cut point is
// tried, from the first request of the operation to the last.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "setup/ldap/Ldap.h"
#include "setup/ldap/LdapEntry.h"
#include "setup/topology/EntryWaitSeam.h"
#include "setup/topology/SieCreation.h"
#include "setup/topology/SieRemoval.h"
#include "tests/setup/topology/TopologyCutProxy.h"
#include "tests/setup/topology/TopologyTestSupport.h"

namespace {

using topotest::Entry;
using topotest::exists;
using topotest::normDN;
using topotest::read;
using topotest::Request;

// Reports version 5.1, so a complete registration leaves access items on host, group, product and
// instance, and the checks after a rerun can ask for all of them.
qvtest::SlapdEnvironment* g_env = qvtest::SlapdEnvironment::add(
    qvtest::SlapdOptions().database("o=QuorvaneRoot").ldif(topotest::rootLdif()).monitorVersion("Name/5.1 B2002"));

// Connects either through the proxy that cuts the traffic or straight to the server. The server
// itself keeps running, so what an interrupted call left behind can be read and completed.
class Faults : public ::testing::Test {
protected:
    qvtest::SlapdServer& server() { return g_env->server(); }

    std::unique_ptr<Ldap> connect(const std::string& url) { return topotest::connectAsRoot(server(), url); }

    // Compares normalised DNs, since the stored spelling can differ from the one built here.
    static bool listed(const Entry& e, const std::string& dn) {
        for (const std::string& m : topotest::normDNs(e.values("uniqueMember")))
            if (m == normDN(dn))
                return true;
        return false;
    }

    // A lost connection makes every wait run out; the pauses are not spent here.
    topotest::RecordedSleeps sleeps_;
};

// Cuts one request later in each round until a registration gets through uncut, which shows that
// the cut points have all been passed. Each round has its own domain, so the leftovers of one do
// not help the next.
TEST_F(Faults, InterruptedRegistrationIsFinishedByTheNextRun) {
    bool completed = false;
    for (long cut = 0; cut < 200 && !completed; ++cut) {
        const std::string name = "cut" + std::to_string(cut);
        ASSERT_EQ(server().apply(topotest::domainLdif(name)), 0);
        const std::string hostDN = "cn=h1.example.com, ou=" + name + ", o=QuorvaneRoot";
        const std::string groupDN = "cn=Server Group, " + hostDN;
        const std::string isieDN = "cn=Directory Server, " + groupDN;
        const std::string sieDN = "cn=slapd-a, " + isieDN;

        int rc;
        bool wasCut;
        {
            // The inner scope closes the connection and then the proxy before the rerun. The cut
            // is armed only after connecting, so 0 means a cut at the start of the registration
            // and not during the bind.
            CutProxy proxy(server().port());
            std::unique_ptr<Ldap> ldap = connect(proxy.url());
            Request req(ldap.get());
            proxy.cutAfter(cut);
            rc = setupCreateSIE(req.sie.get(), req.isie.get(), "h1.example.com", "/srv/one", name.c_str());
            wasCut = proxy.cut();
        }
        if (!wasCut) {
            EXPECT_EQ(rc, 0);
            completed = true;
        } else {
            // Only the closing link of product to instance is not looked at.
            if (rc == 0) {
                EXPECT_TRUE(exists(server(), sieDN)) << "cut after " << cut << " requests reported success";
            }
            std::unique_ptr<Ldap> ldap = connect(server().url());
            Request again(ldap.get());
            // The rerun goes straight to the server with a fresh request, since the first one may
            // have been partly filled in by the interrupted call.
            ASSERT_EQ(setupCreateSIE(again.sie.get(), again.isie.get(), "h1.example.com", "/srv/one", name.c_str()), 0)
                << "rerun after a cut after " << cut << " requests";
        }

        SCOPED_TRACE("cut after " + std::to_string(cut) + " requests");
        // The rerun has to find a group left half done; if it did not recognise it, it would
        // create a second one.
        EXPECT_FALSE(exists(server(), "cn=Server Group (2), " + hostDN));
        Entry host = read(server(), hostDN);
        Entry group = read(server(), groupDN);
        Entry isie = read(server(), isieDN);
        Entry sie = read(server(), sieDN);
        ASSERT_FALSE(sie.dn.empty());
        EXPECT_TRUE(host.has("aci"));
        EXPECT_TRUE(listed(host, groupDN));
        // At least two, because a rerun that finds the group may add the items again with the
        // server's spelling of the DN.
        EXPECT_EQ(group.values("aci").size() >= 2, true);
        EXPECT_TRUE(listed(group, isieDN));
        EXPECT_EQ(isie.values("aci").size(), 1u);
        EXPECT_TRUE(listed(isie, sieDN));
        EXPECT_EQ(sie.values("aci").size(), 2u);
        EXPECT_EQ(sie.first("installationTimeStamp"), isie.first("installationTimeStamp"));
        EXPECT_TRUE(exists(server(), "ou=Global Preferences, ou=" + name + ", o=QuorvaneRoot"));
    }
    // Fails if the limit of 200 rounds ended the loop, in which case the later cut points were
    // never tried.
    EXPECT_TRUE(completed) << "the registration never ran to its end";
}

// The same search over cut points for a removal. Which entries are left decides how the rerun has
// to be made.
TEST_F(Faults, InterruptedRemovalIsFinishedByTheNextRun) {
    bool completed = false;
    for (long cut = 0; cut < 200 && !completed; ++cut) {
        topotest::Registration r;
        const std::string name = "rmcut" + std::to_string(cut);
        r.domain = "ou=" + name + ", o=QuorvaneRoot";
        // Two instances, and only slapd-a is named in the call. With 1 as the last argument,
        // slapd-b and the product are expected to go too.
        r.sies = {"slapd-a", "slapd-b"};
        ASSERT_EQ(server().apply(topotest::domainLdif(name) + r.ldif()), 0);

        int rc;
        bool wasCut;
        {
            CutProxy proxy(server().port());
            std::unique_ptr<Ldap> ldap = connect(proxy.url());
            proxy.cutAfter(cut);
            rc = setupRemoveSIE(ldap.get(), r.sieDN("slapd-a").c_str(), 1);
            wasCut = proxy.cut();
        }
        SCOPED_TRACE("cut after " + std::to_string(cut) + " requests");
        bool ancestorsDone = true;
        if (!wasCut) {
            EXPECT_EQ(rc, 0);
            completed = true;
        } else if (exists(server(), r.isieDN())) {
            EXPECT_NE(rc, 0);  // the product is still there: the caller must hear of it
            // Continues with what remains: if slapd-a is still there the same call is repeated,
            // otherwise the product is removed by its own DN.
            std::unique_ptr<Ldap> ldap = connect(server().url());
            if (exists(server(), r.sieDN("slapd-a")))
                EXPECT_EQ(setupRemoveSIE(ldap.get(), r.sieDN("slapd-a").c_str(), 1), 0);
            else
                EXPECT_EQ(setupRemoveISIE(ldap.get(), r.isieDN().c_str()), 0);
        } else {
            // The product went; the cut fell among the emptied ancestors,
            // which a removal that finds no product cannot reach again.
            EXPECT_EQ(rc, 0);
            ancestorsDone = false;
        }
        EXPECT_FALSE(exists(server(), r.sieDN("slapd-a")));
        EXPECT_FALSE(exists(server(), r.sieDN("slapd-b")));
        EXPECT_FALSE(exists(server(), r.isieDN()));
        if (ancestorsDone) {
            EXPECT_FALSE(exists(server(), r.groupDN()));
            EXPECT_FALSE(exists(server(), r.hostDN()));
        }
        // The removal of emptied parents must stop below the domain, wherever the cut fell.
        EXPECT_TRUE(exists(server(), r.domain));
    }
    EXPECT_TRUE(completed) << "the removal never ran to its end";
}

}  // namespace
