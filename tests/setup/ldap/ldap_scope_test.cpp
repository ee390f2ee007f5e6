// A server that names entries it was not asked for: every entry a search
// returns must lie in the search's scope, and dropAll deletes nothing that
// does not lie strictly below the DN it was given, at any depth.
#include "setup/ldap/Ldap.h"
#include "setup/ldap/LdapEntry.h"
#include "tests/support/LdapPeer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <pthread.h>
#include <string>
#include <vector>

namespace {

using qvtest::LdapPeer;
using qvtest::PeerEntry;
using qvtest::PeerOp;
using qvtest::PeerReply;
using qvtest::PeerRequest;

// kSibling below differs from this DN in its first part alone. The two have the same depth and the
// same parent, so a check that compared just the length or the parent would confuse them.
const std::string kSie = "cn=slapd-a, cn=Directory Server, cn=Server Group, cn=h1, ou=d, o=QuorvaneRoot";
const std::string kSibling = "cn=slapd-b, cn=Directory Server, cn=Server Group, cn=h1, ou=d, o=QuorvaneRoot";

// A search answer of these entries, whatever was asked.
PeerReply answer(const std::vector<std::string>& dns) {
    // Keeps each DN byte for byte, embedded zero bytes included, since the strings carry their
    // length.
    PeerReply reply;
    for (const std::string& dn : dns)
        reply.entries.push_back({dn, {{"cn", {"x"}}}});
    return reply;
}

// Gives the DNs in the order the peer received the deletes and in the spelling the client sent, so
// a comparison covers both.
std::vector<std::string> deleted(const LdapPeer& peer) {
    std::vector<std::string> dns;
    for (const PeerRequest& r : peer.requests(PeerOp::Delete))
        dns.push_back(r.dn);
    return dns;
}

TEST(DropAllBelow, DeletesOnlyWhatLiesBelowTheDn) {
    // Read as a C string this DN stops at the zero byte and names cn=victim. Read to its full
    // length it ends in kSie and seems to lie below it.
    const std::string nul = std::string("cn=victim,o=QuorvaneRoot") + '\0' + "," + kSie;
    const std::string child = "CN=Child,CN=slapd-a,cn=directory server, cn=server group,cn=H1,ou=D,o=quorvaneroot";
    // In the rows with 156 nothing at all is deleted, not even a good child listed before the bad
    // one, so the whole answer has to be checked before the first delete. Where deletes are
    // expected, children come before their parent, as LDAP servers refuse to delete an entry that
    // still has some. Of two spellings of one child, the first is used.
    struct Case {
        const char* name;
        std::vector<std::string> children;  // the answer to the one-level search at kSie
        int code;
        std::vector<std::string> deletes;
    } cases[] = {
        {"the root and a sibling", {"o=QuorvaneRoot", kSibling}, 156, {}},
        {"a zero byte", {nul}, 156, {}},
        {"the empty DN", {""}, 156, {}},
        {"itself", {kSie}, 156, {}},
        {"not a DN", {"cn=x,,=y"}, 156, {}},
        {"a grandchild", {"cn=y, cn=x, " + kSie}, 156, {}},
        {"a sibling's child", {"cn=x, " + kSibling}, 156, {}},
        {"a good child before a bad one", {"cn=c1, " + kSie, "o=QuorvaneRoot"}, 156, {}},
        {"another case and other blanks", {child}, 0, {child, kSie}},
        {"the same child twice", {"cn=c1, " + kSie, "cn=C1," + kSie}, 0, {"cn=c1, " + kSie, kSie}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LdapPeer peer;
        // The entries that must survive do exist on the peer, so a wrong delete would have
        // something to hit.
        for (const std::string& dn : {std::string("o=QuorvaneRoot"), kSie, kSibling, child})
            peer.addEntry({dn, {{"cn", {"x"}}}});
        peer.addEntry({"cn=c1, " + kSie, {{"cn", {"c1"}}}});
        // Scripts the one-level search at kSie and nothing else. Searches below a child get the
        // peer's own answer. Both sides are normalized, so the spelling of the request does not
        // matter.
        peer.on(PeerOp::Search, [&c](const PeerRequest& r) -> std::optional<PeerReply> {
            if (r.scope != 1 || LdapPeer::normalizeDN(r.dn) != LdapPeer::normalizeDN(kSie))
                return std::nullopt;
            return answer(c.children);
        });
        ASSERT_TRUE(peer.start());
        LdapError err;
        Ldap ldap(err, peer.url("o=QuorvaneRoot").c_str());
        ASSERT_EQ(0, err.code());
        LdapEntry e(&ldap);
        EXPECT_EQ(c.code, e.dropAll(kSie.c_str()).code());
        EXPECT_EQ(c.deletes, deleted(peer));
    }
}

// A chain that the server makes up as it is asked: each entry has one child.
struct Chain {
    explicit Chain(int depth) : depth(depth) {
        // The handler captures this, so a Chain has to stay where it was built: a copy's handler
        // would still read the first object.
        peer.on(PeerOp::Search, [this](const PeerRequest& r) -> std::optional<PeerReply> {
            PeerReply reply;
            // The number of commas is the level. With a depth of 2, "o=top" (0) gets a child,
            // "cn=n,o=top" (1) gets one too, and "cn=n,cn=n,o=top" (2) is the leaf.
            size_t levels = std::count(r.dn.begin(), r.dn.end(), ',');
            if (r.scope == 1 && static_cast<int>(levels) < this->depth)
                reply.entries.push_back({"cn=n," + r.dn, {}});
            return reply;
        });
        // The peer stores none of the made-up entries, so the deletes need a scripted success.
        peer.on(PeerOp::Delete, [](const PeerRequest&) -> std::optional<PeerReply> { return PeerReply(); });
    }
    int depth;
    LdapPeer peer;
};

// A thread function takes a single pointer, so this carries the arguments in and the code out. The
// -1 remains if dropAll did not get to store one.
struct DropCall {
    LdapEntry* entry;
    const char* dn;
    int code = -1;
};

// Runs dropAll on a thread whose stack is far too small for a call per level.
int dropOnSmallStack(LdapEntry& entry, const char* dn) {
    // Lives on the caller's stack while the thread uses it; the join below keeps it valid.
    DropCall call{&entry, dn};
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    // Over 2500 levels, 256 KiB comes to about 100 bytes a level, too little for a nested call
    // that holds a DN and a search result.
    pthread_attr_setstacksize(&attr, 256 * 1024);
    pthread_t thread;
    auto run = [](void* p) -> void* {
        DropCall* c = static_cast<DropCall*>(p);
        c->code = c->entry->dropAll(c->dn).code();
        return nullptr;
    };
    // -2 tells a thread that could not be started from an unset code and from what dropAll
    // returns.
    if (pthread_create(&thread, &attr, run, &call) != 0)
        return -2;
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
    return call.code;
}

TEST(DropAllBelow, AnyDepthInConstantStack) {
    const int depth = 2500;
    Chain chain(depth);
    ASSERT_TRUE(chain.peer.start());
    LdapError err;
    Ldap ldap(err, chain.peer.url("o=QuorvaneRoot").c_str());
    ASSERT_EQ(0, err.code());
    LdapEntry e(&ldap);
    EXPECT_EQ(0, dropOnSmallStack(e, "o=top"));
    std::vector<std::string> dns = deleted(chain.peer);
    // The 2500 made-up entries plus o=top itself.
    ASSERT_EQ(static_cast<size_t>(depth) + 1, dns.size());
    EXPECT_EQ(static_cast<size_t>(depth), std::count(dns.front().begin(), dns.front().end(), ','))
        << "the deepest entry first";
    EXPECT_EQ("o=top", dns.back());
}

TEST(SearchScope, EveryEntryLiesWhereTheSearchLooked) {
    // Scopes are 0 for the base entry, 1 for its direct children and 2 for the whole subtree with
    // the base. Case, blanks and the order inside "cn=a+sn=b" do not count. In "cn=a\, cn=h, o=x"
    // the escaped comma belongs to the value, so the entry's parent is o=x and not cn=h. The empty
    // base contains everything at scope 2, but at scope 0 it matches the empty DN alone.
    struct Case {
        const char* base;
        int scope;
        std::vector<std::string> answer;
        int code;
    } cases[] = {
        {"cn=h, o=x", 0, {"CN=H,O=X"}, 0},
        {"cn=h, o=x", 0, {"cn=other, o=x"}, 156},
        {"cn=a+sn=b, o=x", 0, {"SN=B+cn=A,o=x"}, 0},
        {"cn=h, o=x", 1, {"cn=h, o=x"}, 156},
        {"cn=h, o=x", 1, {"cn=a, cn=h, o=x", "cn=b+sn=c,cn=h,o=x"}, 0},
        {"cn=h, o=x", 1, {"cn=a, cn=b, cn=h, o=x"}, 156},
        {"cn=h, o=x", 1, {std::string("cn=a, cn=h, o=x") + '\0'}, 156},
        {"cn=h, o=x", 1, {"cn=a\\, cn=h, o=x"}, 156},
        {"cn=h, o=x", 2, {"cn=h, o=x", "cn=b, cn=c, cn=h, o=x"}, 0},
        {"cn=h, o=x", 2, {"cn=a, cn=h, o=x", "o=x"}, 156},
        {"cn=h, o=x", 2, {"cn=h, o=y"}, 156},
        {"", 2, {"o=x", "cn=h, o=y"}, 0},
        {"", 0, {"o=x"}, 156},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.base) + " scope " + std::to_string(c.scope) + " " + c.answer[0]);
        LdapPeer peer;
        peer.on(PeerOp::Search, [&c](const PeerRequest& r) -> std::optional<PeerReply> {
            // Connecting reads cn=monitor, and the scripted entries would lie outside that search.
            if (r.dn == "cn=monitor")
                return std::nullopt;
            return answer(c.answer);
        });
        ASSERT_TRUE(peer.start());
        LdapError err;
        Ldap ldap(err, peer.url("o=x").c_str());
        ASSERT_EQ(0, err.code());
        LdapEntry e(&ldap);
        EXPECT_EQ(c.code, e.retrieve("(objectclass=*)", c.scope, c.base).code());
        // One entry out of scope rejects the whole answer, so a good entry before it is not
        // counted either.
        EXPECT_EQ(c.code == 0 ? static_cast<int>(c.answer.size()) : 0, e.numEntries());
        if (c.scope == 0) {
            EXPECT_EQ(c.code == 0, e.exists(c.base) != 0) << "exists counts only the entry asked for";
        }
    }
}

}  // namespace
