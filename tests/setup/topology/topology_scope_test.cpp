// A configuration directory that answers a registration's searches with
// entries it was not asked for: the registration fails and writes nothing
// where the stray answer pointed.
#include <gtest/gtest.h>

#include <string>

#include "setup/ldap/Ldap.h"
#include "setup/ldap/LdapEntry.h"
#include "setup/topology/SieCreation.h"
#include "tests/setup/topology/TopologyTestSupport.h"
#include "tests/support/LdapPeer.h"

namespace {

using qvtest::LdapPeer;
using qvtest::PeerOp;
using qvtest::PeerReply;
using qvtest::PeerRequest;

const std::string kDomain = "ou=d, o=QuorvaneRoot";
const std::string kHost = "cn=h1.example.com, " + kDomain;

// Compares the tail of the DN including the comma before it, so that "cn=xo=r" is not taken to be
// below "o=r". For "cn=x,o=r" the tail starts at 8 - 3 - 1 = 4 and reads ",o=r". The size test
// comes first because the unsigned subtraction would wrap for a shorter DN. It relies on
// normalizeDN leaving no blank after a comma.
bool atOrBelow(const std::string& dn, const std::string& top) {
    std::string d = LdapPeer::normalizeDN(dn), t = LdapPeer::normalizeDN(top);
    return d == t || (d.size() > t.size() && d.compare(d.size() - t.size() - 1, std::string::npos, "," + t) == 0);
}

TEST(RegistrationScope, AStrayAnswerFailsTheRegistrationBeforeItWritesThere) {
    struct Case {
        const char* name;
        int scope;            // of the search that gets the stray answer, at the host
        std::string answer;   // the entry it gets
    } cases[] = {
        {"the host as its own server group", 1, kHost},
        {"a grandchild as the server group", 1, "cn=x, cn=Server Group, " + kHost},
        {"another host for the host", 0, "cn=h2.example.com, " + kDomain},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        topotest::RecordedSleeps sleeps;
        LdapPeer peer;
        peer.addEntry({"o=QuorvaneRoot", {{"o", {"QuorvaneRoot"}}}});
        peer.addEntry({kDomain, {{"objectClass", {"organizationalUnit", "qvAdminDomain"}}, {"ou", {"d"}}}});
        peer.addEntry({kHost, {{"objectClass", {"qvHost", "groupOfUniqueNames"}}, {"cn", {"h1.example.com"}}}});
        // Only a search at the host with the case's scope gets the stray entry; for others the
        // empty optional declines to answer. Capturing c by reference is fine, as the peer ends
        // with the loop pass.
        peer.on(PeerOp::Search, [&c](const PeerRequest& r) -> std::optional<PeerReply> {
            if (r.scope != c.scope || LdapPeer::normalizeDN(r.dn) != LdapPeer::normalizeDN(kHost))
                return std::nullopt;
            PeerReply reply;
            // The attributes are those of a server group in each case, so the DN alone gives the
            // entry away as stray.
            reply.entries.push_back({c.answer, {{"objectClass", {"qvAdminGroup"}}, {"cn", {"Server Group"}}}});
            return reply;
        });
        ASSERT_TRUE(peer.start());
        LdapError err;
        Ldap ldap(err, peer.url("o=QuorvaneRoot").c_str());
        ASSERT_EQ(0, err.code());
        topotest::Request req(&ldap);
        EXPECT_EQ(156, setupCreateSIE(req.sie.get(), req.isie.get(), "h1.example.com", "/srv/one", "d"));
        // Writes elsewhere are allowed; only those at or below the host or the stray DN fail the
        // test. The second check matters for h2, which does not lie below kHost.
        for (PeerOp op : {PeerOp::Add, PeerOp::Modify, PeerOp::Delete, PeerOp::ModDN})
            for (const PeerRequest& r : peer.requests(op)) {
                EXPECT_FALSE(atOrBelow(r.dn, kHost)) << "wrote " << r.dn;
                EXPECT_FALSE(atOrBelow(r.dn, c.answer)) << "wrote " << r.dn;
            }
    }
}

}  // namespace
