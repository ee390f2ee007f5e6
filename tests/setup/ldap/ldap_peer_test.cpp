// What only a scripted peer can show: results a real server does not give on
// demand, referrals followed with the rebind identity, dropped connections,
// and exactly what goes over the wire.
#include "setup/ldap/Ldap.h"
#include "setup/ldap/LdapEntry.h"
#include "tests/support/LdapPeer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using qvtest::LdapPeer;
using qvtest::PeerOp;
using qvtest::PeerReply;
using qvtest::PeerRequest;

// Sets the result code alone and leaves the rest of the reply at its defaults. A handler that
// returns a value scripts the answer, while std::nullopt leaves the request to the peer's own
// entries.
std::optional<PeerReply> result(int code) {
    PeerReply r;
    r.resultCode = code;
    return r;
}

TEST(LdapPeerResults, BindResultsOnConnectingAreMapped) {
    // bindResult is what the peer puts in its answer, code is what the constructor must report.
    // 85, 91 and a dropped connection all end as 151, while 53 comes through unchanged. The last
    // row carries bindResult 0, so its 151 can come from the lost connection alone.
    struct Case {
        int bindResult;
        bool drop;
        int code;
    } cases[] = {{9, false, 150},  {49, false, 146}, {32, false, 147}, {85, false, 151},
                 {91, false, 151}, {53, false, 53},  {0, true, 151}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bindResult);
        LdapPeer peer;
        peer.on(PeerOp::Bind, [&c](const PeerRequest&) -> std::optional<PeerReply> {
            PeerReply r;
            r.resultCode = c.bindResult;
            r.drop = c.drop;
            return r;
        });
        ASSERT_TRUE(peer.start());
        LdapError err;
        Ldap ldap(err, peer.url("o=QuorvaneRoot").c_str());
        EXPECT_EQ(c.code, err.code());
        // The constructor reports through err, so a caller learns of the failure from the code and
        // from a handle that stays null.
        EXPECT_EQ(nullptr, ldap.handle());
    }
}

TEST(LdapPeerResults, EmptyPasswordSendsNoBind) {
    LdapPeer peer;
    ASSERT_TRUE(peer.start());
    // The two spellings take different paths when a password is given: a DN is bound directly, a
    // bare name is first looked up by uid. The empty password has to stop both.
    for (const char* user : {"uid=a, o=QuorvaneRoot", "admin"}) {
        // The peer outlives each round, so without this the second round would also count the
        // anonymous bind of the first.
        peer.clearRequests();
        LdapError err;
        Ldap ldap(err, peer.url("o=QuorvaneRoot").c_str(), user, "");
        // A simple bind with a name and no password is an unauthenticated bind, which a server may
        // answer with success. The 146 therefore has to come from the client, without asking the
        // server.
        EXPECT_EQ(146, err.code());
        auto binds = peer.requests(PeerOp::Bind);
        ASSERT_EQ(1u, binds.size()) << "only the anonymous bind of connecting";
        EXPECT_EQ("", binds[0].dn);
    }
}

TEST(LdapPeerResults, UidLookupEscapesTheFilterAndKeepsThePasswordOutOfMessages) {
    LdapPeer peer;
    ASSERT_TRUE(peer.start());
    LdapError err;
    // The peer holds no entries, so the lookup finds nobody and ends with 153. The name carries
    // the characters that have a meaning in a search filter: the star, both parentheses and the
    // backslash.
    Ldap ldap(err, peer.url("ou=people").c_str(), "a*(b)\\", "s3cret-pw");
    EXPECT_EQ(153, err.code());
    auto searches = peer.requests(PeerOp::Search);
    ASSERT_EQ(2u, searches.size());  // cn=monitor, then the uid lookup
    // Each special character becomes a backslash and its hex code: 2a for the star, 28 and 29 for
    // the parentheses, 5c for the backslash. Sent raw, the star would turn the lookup into a
    // pattern.
    EXPECT_EQ("(uid=a\\2a\\28b\\29\\5c)", searches[1].filter);
    EXPECT_EQ("ou=people", searches[1].dn);
    EXPECT_EQ(nullptr, std::strstr(err.message(), "s3cret"));
}

TEST(LdapPeerResults, UserFoundTwiceFirstAcceptingEntryWins) {
    LdapPeer peer;
    peer.addEntry({"ou=people", {{"ou", {"people"}}}});
    peer.addEntry({"cn=one, ou=people", {{"uid", {"twin"}}}});
    peer.addEntry({"cn=two, ou=people", {{"uid", {"twin"}}}});
    // Refuses cn=one and accepts the rest. The anonymous bind and the one before the lookup have
    // to succeed, or the constructor would not get as far as trying the two candidates.
    peer.on(PeerOp::Bind, [](const PeerRequest& r) -> std::optional<PeerReply> {
        return result(r.dn == "cn=one, ou=people" ? 49 : 0);
    });
    ASSERT_TRUE(peer.start());
    LdapError err;
    Ldap ldap(err, peer.url("ou=people").c_str(), "twin", "pw");
    ASSERT_EQ(0, err.code());
    // A 49 for one candidate is not the final answer: the next entry is tried with the same
    // password, and userDN() names the one that accepted it.
    EXPECT_STREQ("cn=two, ou=people", ldap.userDN());
    auto binds = peer.requests(PeerOp::Bind);
    ASSERT_EQ(4u, binds.size());  // anonymous, lookup identity, cn=one, cn=two
    EXPECT_EQ("cn=one, ou=people", binds[2].dn);
    EXPECT_EQ("pw", binds[3].password);
}

// A user lookup answered with an entry outside its base binds as nobody
// from there: the password goes only to DNs below the base.
TEST(LdapPeerResults, UserLookupIgnoresEntriesOutsideTheBase) {
    LdapPeer peer;
    // Answers each search at ou=people without looking at the filter. The outside entry comes
    // first, so a lookup that simply took the first match would send the password to it.
    peer.on(PeerOp::Search, [](const PeerRequest& r) -> std::optional<PeerReply> {
        if (r.dn != "ou=people")
            return std::nullopt;
        PeerReply reply;
        reply.entries.push_back({"cn=elsewhere, o=other", {{"uid", {"bob"}}}});
        reply.entries.push_back({"cn=bob, ou=people", {{"uid", {"bob"}}}});
        return reply;
    });
    ASSERT_TRUE(peer.start());
    LdapError err;
    Ldap ldap(err, peer.url("ou=people").c_str(), "bob", "pw");
    ASSERT_EQ(0, err.code());
    EXPECT_STREQ("cn=bob, ou=people", ldap.userDN());
    for (const PeerRequest& b : peer.requests(PeerOp::Bind))
        EXPECT_NE("cn=elsewhere, o=other", b.dn);
}

// A referral is never followed: the target, which would accept any bind,
// sees no connection at all, whatever kind of answer named it.
TEST(LdapPeerReferrals, NotFollowedButKeptAndLogged) {
    LdapPeer target;
    target.addEntry({"o=QuorvaneRoot", {{"o", {"QuorvaneRoot"}}}});
    target.addEntry({"cn=there, o=QuorvaneRoot", {{"cn", {"there"}}, {"description", {"followed"}}}});
    ASSERT_TRUE(target.start());
    const std::string there = target.url("cn=there,o=QuorvaneRoot");

    LdapPeer first;
    first.addEntry({"o=QuorvaneRoot", {{"o", {"QuorvaneRoot"}}}});
    first.addEntry({"cn=here, o=QuorvaneRoot", {{"cn", {"here"}}}});
    // Answers a request whose DN contains "there" with 10, the LDAP referral result, plus the
    // target's URL. Requests for other DNs fall through to the peer's own entries. One lambda
    // serves all the operations below, so they differ in nothing but their type.
    auto referral = [&there](const PeerRequest& r) -> std::optional<PeerReply> {
        if (r.dn.find("there") == std::string::npos)
            return std::nullopt;
        PeerReply reply;
        reply.resultCode = 10;
        reply.referrals.push_back(there);
        return reply;
    };
    first.on(PeerOp::Search, [&](const PeerRequest& r) -> std::optional<PeerReply> {
        if (r.dn == "o=QuorvaneRoot" && r.scope == 1) {
            // one child, and a continuation reference beside it
            PeerReply reply;
            reply.entries.push_back({"cn=here, o=QuorvaneRoot", {{"cn", {"here"}}}});
            // The added newline makes this URL differ from the four others in the list of
            // references, and would split its log line in two if it were written raw.
            reply.searchReferences.push_back(there + "\n");
            return reply;
        }
        return referral(r);
    });
    first.on(PeerOp::Modify, referral);
    first.on(PeerOp::Delete, referral);
    first.on(PeerOp::Add, referral);
    ASSERT_TRUE(first.start());

    std::FILE* log = std::tmpfile();
    ASSERT_NE(nullptr, log);
    // The log stream is a global setting. It has to go back to stderr before the temporary file is
    // closed, or a later reference would be written to a closed stream.
    ldapSetReferenceLog(log);
    {
        LdapError err;
        Ldap ldap(err, first.url("o=QuorvaneRoot").c_str(), "cn=admin, o=QuorvaneRoot", "admin-pw");
        ASSERT_EQ(0, err.code());
        LdapEntry e(&ldap);
        EXPECT_EQ(10, e.retrieve("cn=there, o=QuorvaneRoot").code()) << "a referral is a failure, not an entry";
        LdapEntry kids(&ldap);
        ASSERT_EQ(0, kids.retrieve("(objectclass=*)", 1, "o=QuorvaneRoot").code());
        EXPECT_EQ(1, kids.numEntries()) << "a reference is no entry";
        LdapEntry w(&ldap);
        w.addAttribute("description", "x");
        EXPECT_EQ(10, w.insert("cn=there, o=QuorvaneRoot").code());
        EXPECT_EQ(10, w.drop("cn=there, o=QuorvaneRoot").code());
        EXPECT_EQ(10, ldap.modify("cn=there, o=QuorvaneRoot", nullptr));
        // One URL for each of the five operations, in the order they ran: retrieve, one-level
        // search, insert, drop, modify. The list belongs to the connection, not to an LdapEntry,
        // and keeps duplicates.
        std::vector<std::string> want = {there, there + "\n", there, there, there};
        EXPECT_EQ(want, ldap.references());
    }
    ldapSetReferenceLog(stderr);
    // C requires a reposition between writing to a stream and reading from it, and reading has to
    // start at the first line anyway.
    std::rewind(log);
    std::string text;
    for (int c; (c = std::fgetc(log)) != EOF;)
        text += static_cast<char>(c);
    std::fclose(log);
    // The searched text ends in a backslash and an n, the escaped newline of the URL, followed by
    // the real end of the log line.
    EXPECT_NE(std::string::npos, text.find("reference not followed: " + there + "\\n\n"));
    EXPECT_EQ(5, std::count(text.begin(), text.end(), '\n')) << "one line each, a newline in a URL escaped";
    EXPECT_TRUE(target.requests().empty()) << "the target was never contacted";
}

TEST(LdapPeerDrops, ConnectionClosedMidOperation) {
    LdapPeer peer;
    peer.addEntry({"o=QuorvaneRoot", {{"o", {"QuorvaneRoot"}}}});
    peer.addEntry({"cn=a, o=QuorvaneRoot", {{"cn", {"a"}}}});
    peer.on(PeerOp::Search, [](const PeerRequest& r) -> std::optional<PeerReply> {
        if (r.dn != "ou=drop")
            return std::nullopt;
        PeerReply reply;
        reply.entries.push_back({"cn=x, ou=drop", {{"cn", {"x"}}}});
        // The entry goes out, then the connection closes before the result message that would end
        // the search. The client thus holds one entry of an answer it cannot know to be complete.
        reply.dropAfterEntries = true;
        return reply;
    });
    peer.on(PeerOp::Modify, [](const PeerRequest&) -> std::optional<PeerReply> {
        PeerReply reply;
        reply.drop = true;
        return reply;
    });
    ASSERT_TRUE(peer.start());
    {
        LdapError err;
        Ldap ldap(err, peer.url("o=QuorvaneRoot").c_str());
        ASSERT_EQ(0, err.code());
        LdapEntry e(&ldap);
        // A connection lost while connecting is reported as 151, but one lost during an operation
        // as 81. The entry that did arrive is discarded, so numEntries() is 0.
        EXPECT_EQ(81, e.retrieve("(objectclass=*)", 2, "ou=drop").code()) << "server down, not mapped";
        EXPECT_EQ(0, e.numEntries());
        // the handle is gone for good; later operations fail the same way
        EXPECT_EQ(81, e.retrieve("o=QuorvaneRoot").code());
    }
    {
        LdapError err;
        Ldap ldap(err, peer.url("o=QuorvaneRoot").c_str());
        ASSERT_EQ(0, err.code());
        LdapEntry e(&ldap);
        e.addAttribute("description", "x");
        EXPECT_EQ(81, e.update("cn=a, o=QuorvaneRoot").code());
    }
    {
        // a uid lookup whose search is cut off finds nobody
        LdapError err;
        // cn=x arrives before the close and lies below the base, yet the outcome is 153, the same
        // as for an unknown user, and not a connection error.
        Ldap ldap(err, peer.url("ou=drop").c_str(), "someone", "pw");
        EXPECT_EQ(153, err.code());
    }
}

TEST(LdapPeerWire, WritesSendTheRecordsTheRulesAsk) {
    LdapPeer peer;
    peer.addEntry({"cn=g, o=x",
                   {{"objectClass", {"top", "qvTestObject"}},
                    {"cn", {"g"}},
                    {"description", {"abc"}},
                    {"passwordExpirationTime", {"1"}},
                    {"mail", {"m"}}}});
    ASSERT_TRUE(peer.start());
    LdapError err;
    Ldap ldap(err, peer.url("o=x").c_str());
    ASSERT_EQ(0, err.code());

    LdapEntry up(&ldap);
    // Three cases in one update: a value equal to the stored one but for case, an attribute the
    // server lacks, and an empty value, which asks for removal.
    up.addAttribute("description", "ABC");
    up.addAttribute("sn", "s");
    up.addAttribute("mail", "");
    ASSERT_EQ(0, up.update("cn=g, o=x").code());
    auto mods = peer.requests(PeerOp::Modify).back().mods;
    ASSERT_EQ(3u, mods.size());
    // The op numbers are those of the protocol: 0 adds, 1 deletes, 2 replaces. A delete without
    // values removes the whole attribute.
    EXPECT_EQ(2, mods[0].op);
    EXPECT_EQ(std::vector<std::string>{"abc"}, mods[0].values) << "the server's list, unchanged";
    EXPECT_EQ(2, mods[1].op);
    EXPECT_EQ("sn", mods[1].type);
    EXPECT_EQ(1, mods[2].op);
    EXPECT_TRUE(mods[2].values.empty());

    // The entry on the peer is now the updated one: sn is there and mail is gone. That is why the
    // list wanted below deletes sn and does not speak of mail.
    LdapEntry rep(&ldap);
    rep.addAttribute("objectclass", "qvTestObject");
    rep.addAttribute("telephoneNumber", "1");
    ASSERT_EQ(0, rep.replace("cn=g, o=x").code());
    mods = peer.requests(PeerOp::Modify).back().mods;
    std::vector<std::pair<int, std::string>> got;
    for (const auto& m : mods)
        got.push_back({m.op, m.type});
    // server names first in server order, then the set's own
    std::vector<std::pair<int, std::string>> want = {{2, "objectClass"}, {2, "cn"},
                                                     {1, "description"}, {2, "passwordExpirationTime"},
                                                     {1, "sn"},          {0, "telephoneNumber"}};
    // The set says "objectclass", but the name sent is the server's "objectClass".
    // passwordExpirationTime, which the set does not name, is replaced and not deleted as
    // description and sn are.
    EXPECT_EQ(want, got);
    EXPECT_TRUE(mods[3].values.empty()) << "only on the server: replaced with nothing";

    LdapEntry ins(&ldap);
    // The set names top itself, so an insert that put top in front without looking would send the
    // value twice.
    ins.addAttribute("objectClass", "top");
    ins.addAttribute("cn", "n");
    ASSERT_EQ(0, ins.insert("cn=n, o=x").code());
    auto add = peer.requests(PeerOp::Add).back().mods;
    ASSERT_EQ(2u, add.size());
    EXPECT_EQ(std::vector<std::string>{"top"}, add[0].values) << "top once";
}

}  // namespace
