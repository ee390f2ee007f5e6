// Removing one server instance while the neighbours' registrations stay.
#include "setup/topology/SieRemoval.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "setup/ldap/Ldap.h"
#include "setup/ldap/LdapEntry.h"
#include "tests/setup/topology/TopologyTestSupport.h"

namespace {

using topotest::exists;
using topotest::Registration;

// Registered during static initialisation, before any test runs. The tests share this one server,
// so whatever one of them writes has to stay clear of the names used by the others.
qvtest::SlapdEnvironment* g_env = qvtest::SlapdEnvironment::add(
    qvtest::SlapdOptions().database("o=QuorvaneRoot").ldif(topotest::rootLdif()).monitorVersion("Name/5.1 B2002"));

qvtest::SlapdServer& server() { return g_env->server(); }

// The callback receives only a DN and no context pointer, so its record has to live outside the
// test, where it also outlasts each pass of the loop.
std::vector<std::string> deletions;
void recordDeletion(const char* dn) { deletions.push_back(topotest::normDN(dn)); }

// Uses the same normalisation as the expected lists, so a comparison does not hang on how a DN is
// written.
std::vector<std::string> members(const std::string& dn) {
    return topotest::normDNs(topotest::read(server(), dn).values("uniqueMember"));
}

}  // namespace

TEST(RemoveOwnSie, KeepsWhatOthersStillUse) {
    struct Case {
        const char* label;
        std::vector<std::string> sies;  // below the product; the first is removed
        // True where the removed instance is the only member, so that nothing holds the product,
        // its group or its host any more.
        bool productGoes;
    } cases[] = {
        {"last instance of the product", {"slapd-a"}, true},
        {"a neighbour in the product", {"slapd-a", "slapd-b"}, false},
        {"two neighbours", {"slapd-a", "slapd-b", "slapd-c"}, false},
    };
    int n = 0;
    for (const auto& c : cases) {
        Registration r;
        // Gives own1, own2 and own3, a fresh domain for each case, because the domains of earlier
        // cases are still on the server.
        std::string name = "own" + std::to_string(++n);
        r.domain = "ou=" + name + ", o=QuorvaneRoot";
        r.sies = c.sies;
        std::string out;
        ASSERT_EQ(server().apply(topotest::domainLdif(name) + r.ldif(), &out), 0) << out;
        std::unique_ptr<Ldap> ldap = topotest::connectAsRoot(server(), server().url());
        ASSERT_NE(ldap, nullptr);
        // Without this the second case would still see the three DNs recorded by the first and
        // fail its check for an empty list.
        deletions.clear();
        std::string sie = r.sieDN(c.sies[0]);
        EXPECT_EQ(setupRemoveOwnSIE(ldap.get(), sie.c_str(), r.isieDN().c_str(), recordDeletion), 0) << c.label;
        EXPECT_FALSE(exists(server(), sie)) << c.label;
        EXPECT_EQ(exists(server(), r.isieDN()), !c.productGoes) << c.label;
        EXPECT_EQ(exists(server(), r.groupDN()), !c.productGoes) << c.label;
        EXPECT_EQ(exists(server(), r.hostDN()), !c.productGoes) << c.label;
        // The preferences entry keeps the domain from being empty, so the climb ends at the host
        // even when the product goes.
        EXPECT_TRUE(exists(server(), "ou=Global Preferences, " + r.domain)) << c.label;
        std::vector<std::string> left;
        for (size_t i = 1; i < c.sies.size(); ++i) {
            EXPECT_TRUE(exists(server(), r.sieDN(c.sies[i]))) << c.label;
            EXPECT_TRUE(exists(server(), "cn=configuration, " + r.sieDN(c.sies[i]))) << c.label;
            left.push_back(topotest::normDN(r.sieDN(c.sies[i])));
        }
        if (c.productGoes) {
            // Children go before their parents, since LDAP deletes only leaf entries. The removed
            // instance itself is not among the DNs reported.
            EXPECT_EQ(deletions, (std::vector<std::string>{topotest::normDN(r.isieDN()), topotest::normDN(r.groupDN()),
                                                           topotest::normDN(r.hostDN())}))
                << c.label;
        } else {
            EXPECT_TRUE(deletions.empty()) << c.label;
            // only the removed instance's membership changes
            EXPECT_EQ(members(r.isieDN()), topotest::normDNs(left)) << c.label;
            EXPECT_EQ(topotest::read(server(), r.isieDN()).first("cn"), "Directory Server") << c.label;
        }
        // a second call finds the work done
        EXPECT_EQ(setupReleaseISIE(ldap.get(), r.isieDN().c_str(), sie.c_str()), 0) << c.label;
        if (!c.productGoes) {
            EXPECT_EQ(members(r.isieDN()), topotest::normDNs(left)) << c.label;
        }
    }
}

TEST(RemoveOwnSie, MissingArgumentsGive144) {
    std::unique_ptr<Ldap> ldap = topotest::connectAsRoot(server(), server().url());
    ASSERT_NE(ldap, nullptr);
    EXPECT_EQ(setupRemoveOwnSIE(nullptr, "cn=a, o=QuorvaneRoot", "o=QuorvaneRoot"), 144);
    EXPECT_EQ(setupRemoveOwnSIE(ldap.get(), "", "o=QuorvaneRoot"), 144);
    EXPECT_EQ(setupReleaseISIE(ldap.get(), nullptr, "cn=a, o=QuorvaneRoot"), 144);
    EXPECT_TRUE(exists(server(), "o=QuorvaneRoot"));
}

TEST(RemoveOwnSie, EmptiedWalkStopsAtTheRoot) {
    std::string out;
    ASSERT_EQ(server().apply("dn: cn=lone, o=QuorvaneRoot\nobjectClass: qvApplication\ncn: lone\n\n", &out), 0) << out;
    std::unique_ptr<Ldap> ldap = topotest::connectAsRoot(server(), server().url());
    ASSERT_NE(ldap, nullptr);
    // The result is a count, not an error code: 1 stands for the one entry deleted. Its parent is
    // the root, so the climb ends there.
    EXPECT_EQ(setupDropEmptied(ldap.get(), "cn=lone, o=QuorvaneRoot"), 1);
    EXPECT_FALSE(exists(server(), "cn=lone, o=QuorvaneRoot"));
    // gone already: nothing more to delete, and the root is no candidate
    EXPECT_EQ(setupDropEmptied(ldap.get(), "cn=lone, o=QuorvaneRoot"), 0);
    EXPECT_TRUE(exists(server(), "o=QuorvaneRoot"));
}
