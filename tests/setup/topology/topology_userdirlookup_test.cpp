// Reading a domain's global user-directory record and following
// directory-information references, against a peer that counts the reads.
#include "setup/ldap/Ldap.h"
#include "setup/ldap/LdapEntry.h"
#include "setup/topology/UserDirectoryLookup.h"
#include "tests/support/LdapPeer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace {

using qvtest::LdapPeer;
using qvtest::PeerEntry;
using qvtest::PeerOp;

// Has the spacing that formGlobalUserDirectoryDN produces for "sales".
const char* kSalesRecord = "cn=UserDirectory, ou=Global Preferences, ou=sales, o=QuorvaneRoot";

// Holds one record for each form of URL and failover list, and a chain of references. The peer
// logs the requests it gets, so a test can check how often the directory was read as well as what
// came back.
class LookupTest : public ::testing::Test {
protected:
    void SetUp() override {
        peer.addEntry({kSalesRecord,
                       {{"qvDirectoryURL", {"ldap://h1:389/o=userRoot"}},
                        {"qvDirectoryFailoverList", {"h2:389 h3:389"}},
                        {"qvBindDN", {"cn=reader"}},
                        {"qvBindPassword", {"reader-pw"}}}});
        // The empty list value is present on purpose: joining it must not leave a trailing blank
        // after the server.
        peer.addEntry({"cn=UserDirectory, ou=Global Preferences, ou=plain, o=QuorvaneRoot",
                       {{"qvDirectoryURL", {"ldap://h1:389/o=userRoot"}}, {"qvDirectoryFailoverList", {""}}}});
        peer.addEntry(
            {"cn=UserDirectory, ou=Global Preferences, ou=nourl, o=QuorvaneRoot", {{"qvBindDN", {"cn=only"}}}});
        // With no slash in the URL there is no base to insert the servers before, so the list goes
        // at the end after a blank.
        peer.addEntry({"cn=UserDirectory, ou=Global Preferences, ou=noslash, o=QuorvaneRoot",
                       {{"qvDirectoryURL", {"ldap-without-base"}}, {"qvDirectoryFailoverList", {"h2:1"}}}});
        peer.addEntry({"cn=UserDirectory, ou=Global Preferences, ou=nobase, o=QuorvaneRoot",
                       {{"qvDirectoryURL", {"ldap://h1:389"}}, {"qvDirectoryFailoverList", {"h2:389"}}}});
        peer.addEntry({"cn=UserDirectory, ou=Global Preferences, ou=slashdn, o=QuorvaneRoot",
                       {{"qvDirectoryURL", {"ldap://h1:389/o=a/b"}}, {"qvDirectoryFailoverList", {"h2:389"}}}});
        // r1 -> r2 -> r3 -> r4: the fourth holds the URL, one read too far
        peer.addEntry({"cn=r1", {{"qvDirectoryInfoRef", {"cn=r2"}}}});
        peer.addEntry({"cn=r2", {{"qvDirectoryInfoRef", {"cn=r3"}}}});
        peer.addEntry({"cn=r3", {{"qvDirectoryInfoRef", {"cn=r4"}}}});
        peer.addEntry({"cn=r4", {{"qvDirectoryURL", {"ldap://far:1/o=x"}}}});
        // Enters the chain at r3, so that r4 with the URL is the third entry read and not the
        // fourth.
        peer.addEntry({"cn=s1", {{"qvDirectoryInfoRef", {"cn=r3"}}}});
        peer.addEntry({"cn=bare", {{"cn", {"bare"}}}});
        ASSERT_TRUE(peer.start());
        LdapError err;
        ldap.reset(new Ldap(err, peer.url("o=QuorvaneRoot").c_str()));
        ASSERT_EQ(0, err.code());
        // Drops what connecting has sent, so that the tests count only the requests of the calls
        // they make.
        peer.clearRequests();
    }
    // Declared before the connection and therefore destroyed after it, so the connection never
    // outlives its peer.
    LdapPeer peer;
    std::unique_ptr<Ldap> ldap;
};

TEST_F(LookupTest, GlobalRecordInCombinedForm) {
    struct Case {
        const char* domain;
        int code;
        const char* url;
        const char* bindDN;
        const char* bindPwd;
    } cases[] = {
        {"sales", 0, "ldap://h1:389 h2:389 h3:389/o=userRoot", "cn=reader", "reader-pw"},
        {"ou=sales, o=QuorvaneRoot", 0, "ldap://h1:389 h2:389 h3:389/o=userRoot", "cn=reader", "reader-pw"},
        {"plain", 0, "ldap://h1:389/o=userRoot", nullptr, nullptr},
        {"nourl", 0, nullptr, "cn=only", nullptr},
        {"noslash", 0, "ldap-without-base h2:1", nullptr, nullptr},
        {"nobase", 0, "ldap://h1:389 h2:389", nullptr, nullptr},
        {"slashdn", 0, "ldap://h1:389 h2:389/o=a/b", nullptr, nullptr},
        {"missing", 153, nullptr, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.domain);
        // A non-null start value shows that the reader sets each output, to null where there is no
        // value and also when it fails with 153. An output left alone would still hold the 1,
        // which is no valid string and must not reach free.
        char* url = reinterpret_cast<char*>(1);
        char* dn = reinterpret_cast<char*>(1);
        char* pw = reinterpret_cast<char*>(1);
        EXPECT_EQ(c.code, getGlobalUserDirectory(ldap.get(), c.domain, &url, &dn, &pw));
        // EXPECT_STREQ accepts null only against null, so a missing value is not mistaken for an
        // empty string.
        EXPECT_STREQ(c.url, url);
        EXPECT_STREQ(c.bindDN, dn);
        EXPECT_STREQ(c.bindPwd, pw);
        free(url);
        free(dn);
        free(pw);
    }
    char* url = nullptr;
    EXPECT_EQ(0, setupGetGlobalUserDirectory(ldap.get(), "sales", &url, nullptr, nullptr));
    EXPECT_STREQ("ldap://h1:389 h2:389 h3:389/o=userRoot", url);
    free(url);
}

TEST_F(LookupTest, MissingArgumentsLeaveOutputsAlone) {
    // In contrast to the 153 case, where the outputs become null, a missing argument leaves them
    // as they were. The pointer is only compared and never followed.
    char* sentinel = reinterpret_cast<char*>(1);
    char* url = sentinel;
    char* dn = sentinel;
    EXPECT_EQ(144, setupGetGlobalUserDirectory(nullptr, "sales", &url, &dn, nullptr));
    EXPECT_EQ(144, setupGetGlobalUserDirectory(ldap.get(), nullptr, &url, &dn, nullptr));
    EXPECT_EQ(144, setupGetGlobalUserDirectory(ldap.get(), "sales", nullptr, &dn, nullptr));
    EXPECT_EQ(sentinel, url);
    EXPECT_EQ(sentinel, dn);
    // The arguments are checked before anything is sent, so the peer has seen no search.
    EXPECT_TRUE(peer.requests(PeerOp::Search).empty());
}

TEST_F(LookupTest, ReferencesAreFollowedAtMostThreeReads) {
    // The limit counts reads, not references. An entry with neither URL nor reference ends the
    // search at once with 153, while a missing entry uses up all three reads.
    struct Case {
        const char* start;
        int code;
        size_t reads;
        const char* url;  // of the entry it stopped at
    } cases[] = {
        {"cn=s1", 0, 3, "ldap://far:1/o=x"},  // s1 -> r3 -> r4: the third read has the URL
        {"cn=r1", 0, 3, nullptr},             // stops at r3, which has no URL
        {"cn=bare", 153, 1, nullptr},
        {"cn=gone", 153, 3, nullptr},  // read three times, then its failure
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start);
        // Without this the counts would add up: the second case would see 6 searches instead of 3.
        peer.clearRequests();
        LdapEntry e(ldap.get());
        EXPECT_EQ(c.code, findDirectoryInfoEntry(&e, c.start));
        char* url = nullptr;
        // The values are taken only after a 0. For the other cases url stays null, and free
        // accepts that.
        if (c.code == 0) {
            returnDirectoryInfoValues(&e, &url, nullptr, nullptr);
            EXPECT_STREQ(c.url, url);
        }
        free(url);
        EXPECT_EQ(c.reads, peer.requests(PeerOp::Search).size());
    }
}

// A comma decides between name and DN. "sales" has none and is completed with "ou=" and the root,
// whereas "a,b" is appended unchanged although it is not a valid DN. The result is the caller's to
// free.
TEST(UserDirectoryDN, NameOrDN) {
    struct Case {
        const char* domain;
        const char* dn;
    } cases[] = {
        {"sales", "cn=UserDirectory, ou=Global Preferences, ou=sales, o=QuorvaneRoot"},
        {"ou=sales, o=QuorvaneRoot", "cn=UserDirectory, ou=Global Preferences, ou=sales, o=QuorvaneRoot"},
        {"a,b", "cn=UserDirectory, ou=Global Preferences, a,b"},
    };
    for (const Case& c : cases) {
        char* dn = formGlobalUserDirectoryDN(c.domain);
        EXPECT_STREQ(c.dn, dn);
        free(dn);
    }
    // Null in gives null out, so there is nothing to free here.
    EXPECT_EQ(nullptr, formGlobalUserDirectoryDN(nullptr));
}

}  // namespace
