// The scripted peer as libldap sees it: decoding of requests, the default
// directory over held entries, scripted results and dropped connections.
#include "tests/support/LdapPeer.h"

#include <ldap.h>

#include <gtest/gtest.h>

#include <cstring>

namespace {

using qvtest::LdapPeer;
using qvtest::PeerEntry;
using qvtest::PeerOp;
using qvtest::PeerReply;
using qvtest::PeerRequest;

// Drives the scripted peer through real libldap calls and checks both ends: the result codes the
// client gets and the requests the peer recorded. The fixture loads four entries and starts the
// peer before it opens the handle, and each test gets a fresh pair, so a dropped connection or a
// changed entry does not reach the next test. Opening only prepares the handle; libldap connects
// when the first operation is sent.
LDAP* open(const LdapPeer& peer) {
    LDAP* ld = nullptr;
    EXPECT_EQ(LDAP_SUCCESS, ldap_initialize(&ld, peer.url().c_str()));
    // libldap speaks protocol version 2 unless told otherwise, and the bind test expects the peer
    // to see 3.
    int v3 = LDAP_VERSION3;
    ldap_set_option(ld, LDAP_OPT_PROTOCOL_VERSION, &v3);
    return ld;
}

int bind(LDAP* ld, const char* dn, const char* pw) {
    berval cred{std::strlen(pw), const_cast<char*>(pw)};
    return ldap_sasl_bind_s(ld, dn, LDAP_SASL_SIMPLE, &cred, nullptr, nullptr, nullptr);
}

int count(LDAP* ld, const char* base, int scope, const char* filter, int* n) {
    LDAPMessage* res = nullptr;
    // A failed search may leave res null, and then the count is 0. The code and the count are
    // therefore checked separately, and *n never keeps the caller's old value.
    int rc = ldap_search_ext_s(ld, base, scope, filter, nullptr, 0, nullptr, nullptr, nullptr, 0, &res);
    *n = res ? ldap_count_entries(ld, res) : 0;
    ldap_msgfree(res);
    return rc;
}

class PeerTest : public ::testing::Test {
protected:
    void SetUp() override {
        peer.addEntry({"o=x", {{"objectClass", {"organization"}}, {"o", {"x"}}}});
        // Spacing after commas varies between these names and the ones used in the tests, so
        // lookups pass only if the peer compares DNs in a normalized form. The description holds
        // filter special characters, which a filter has to escape.
        peer.addEntry({"cn=a, o=x", {{"cn", {"a"}}, {"description", {"a*(b)"}}}});
        peer.addEntry({"cn=b,o=x", {{"cn", {"b"}}, {"description", {"plain"}}}});
        peer.addEntry({"cn=c, cn=b, o=x", {{"cn", {"c"}}}});
        ASSERT_TRUE(peer.start());
        ld = open(peer);
    }
    void TearDown() override {
        ldap_unbind_ext_s(ld, nullptr, nullptr);
        peer.stop();
    }
    LdapPeer peer;
    LDAP* ld = nullptr;
};

TEST_F(PeerTest, RecordsBindsAndSearchesAsSent) {
    EXPECT_EQ(0, bind(ld, "cn=admin", "secret"));
    int n = 0;
    // On the wire the escapes become the plain bytes a*(b), so only cn=a matches: it has that
    // description, is not cn=z and has a cn.
    EXPECT_EQ(0, count(ld, "o=x", LDAP_SCOPE_SUBTREE, "(&(description=a\\2a\\28b\\29)(!(cn=z))(cn=*))", &n));
    EXPECT_EQ(1, n);
    auto binds = peer.requests(PeerOp::Bind);
    ASSERT_EQ(1u, binds.size());
    EXPECT_EQ("cn=admin", binds[0].dn);
    EXPECT_EQ("secret", binds[0].password);
    EXPECT_EQ(3, binds[0].version);
    auto searches = peer.requests(PeerOp::Search);
    ASSERT_EQ(1u, searches.size());
    // libldap sends the filter as a BER structure, not as text. Equality here means the peer
    // rebuilt the string and escaped the special characters again.
    EXPECT_EQ("(&(description=a\\2a\\28b\\29)(!(cn=z))(cn=*))", searches[0].filter);
    EXPECT_EQ(2, searches[0].scope);
}

TEST_F(PeerTest, SearchesHeldEntriesByScopeAndFilter) {
    // Scopes are 0 base, 1 one level, 2 subtree. One level below o=x finds cn=a and cn=b but not
    // cn=c, which lies under cn=b. Those two hold no objectClass value, yet (objectclass=*) must
    // match them. No match is still success with 0 entries, while a missing base gives 32
    // (noSuchObject).
    struct Case {
        const char* base;
        int scope;
        const char* filter;
        int rc, n;
    } cases[] = {
        {"o=x", 0, "(objectclass=*)", 0, 1},
        {"o=x", 1, "(objectclass=*)", 0, 2},
        {"o=x", 1, "(sn=*)", 0, 0},
        {"o=x", 2, "(cn=*)", 0, 3},
        {"CN=B, O=X", 0, "(cn=B)", 0, 1},
        {"o=x", 2, "(|(cn=a)(cn=c))", 0, 2},
        {"o=x", 2, "(description=pl*)", 0, 1},
        {"o=missing", 0, "(objectclass=*)", 32, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.base) + " " + c.filter);
        int n = -1;
        EXPECT_EQ(c.rc, count(ld, c.base, c.scope, c.filter, &n));
        EXPECT_EQ(c.n, n);
    }
}

TEST_F(PeerTest, WritesChangeHeldEntries) {
    // LDAPMod takes writable, null-terminated string arrays, hence the local char buffers and the
    // closing nullptr.
    char v1[] = "new", v2[] = "a";
    char* vals[] = {v1, nullptr};
    char* cn[] = {v2, nullptr};
    LDAPMod m1{LDAP_MOD_REPLACE, const_cast<char*>("description"), {vals}};
    LDAPMod m2{LDAP_MOD_ADD, const_cast<char*>("sn"), {vals}};
    LDAPMod* mods[] = {&m1, &m2, nullptr};
    EXPECT_EQ(0, ldap_modify_ext_s(ld, "cn=a,o=x", mods, nullptr, nullptr));
    auto e = peer.entry("cn=a, o=x");
    ASSERT_TRUE(e);
    EXPECT_EQ(std::vector<std::string>{"new"}, *e->values("description"));
    // Attribute lookup ignores case: the value was added as "sn". The recorded request below keeps
    // the spelling that was sent.
    EXPECT_EQ(std::vector<std::string>{"new"}, *e->values("SN"));
    auto recorded = peer.requests(PeerOp::Modify);
    ASSERT_EQ(1u, recorded.size());
    ASSERT_EQ(2u, recorded[0].mods.size());
    EXPECT_EQ(LDAP_MOD_REPLACE, recorded[0].mods[0].op);
    EXPECT_EQ("sn", recorded[0].mods[1].type);

    LDAPMod a{LDAP_MOD_ADD, const_cast<char*>("cn"), {cn}};
    LDAPMod* add[] = {&a, nullptr};
    EXPECT_EQ(0, ldap_add_ext_s(ld, "cn=d, o=x", add, nullptr, nullptr));
    // The same add twice gives 68 (entryAlreadyExists). The rename then has no new parent, so cn=d
    // becomes cn=e,o=x, and deleting that twice gives 0, then 32.
    EXPECT_EQ(68, ldap_add_ext_s(ld, "cn=d, o=x", add, nullptr, nullptr));
    EXPECT_EQ(0, ldap_rename_s(ld, "cn=d, o=x", "cn=e", nullptr, 1, nullptr, nullptr));
    EXPECT_TRUE(peer.entry("cn=e,o=x"));
    EXPECT_EQ(0, ldap_delete_ext_s(ld, "cn=e,o=x", nullptr, nullptr));
    EXPECT_EQ(32, ldap_delete_ext_s(ld, "cn=e,o=x", nullptr, nullptr));
}

TEST_F(PeerTest, ScriptedResultsAndDrops) {
    // A handler that returns nullopt leaves the request to the default directory, which is why
    // cn=other binds with 0 while cn=partial gets 9.
    peer.on(PeerOp::Bind, [](const PeerRequest& r) -> std::optional<PeerReply> {
        if (r.dn != "cn=partial")
            return std::nullopt;
        PeerReply reply;
        reply.resultCode = 9;
        return reply;
    });
    peer.on(PeerOp::Search, [](const PeerRequest& r) -> std::optional<PeerReply> {
        PeerReply reply;
        if (r.dn == "o=drop") {
            reply.entries.push_back({"cn=one, o=drop", {{"cn", {"one"}}}});
            reply.dropAfterEntries = true;
            return reply;
        }
        return std::nullopt;
    });
    EXPECT_EQ(9, bind(ld, "cn=partial", "x"));
    EXPECT_EQ(0, bind(ld, "cn=other", "x"));
    int n = 0;
    // The peer sends one entry and closes without a final search result, so libldap reports a lost
    // server. This comes last because the handle has no connection afterwards.
    EXPECT_EQ(LDAP_SERVER_DOWN, count(ld, "o=drop", 0, "(objectclass=*)", &n));
}

}  // namespace
