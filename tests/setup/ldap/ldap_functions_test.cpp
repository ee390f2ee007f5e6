// The flat interface: argument checks, handles stored only on success, and a
// round trip through the unprefixed names.
#include "setup/ldap/LdapFunctions.h"
#include "tests/support/LdapPeer.h"
#include "tests/support/SlapdSandbox.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

// Seed data for the shared server: the suffix entry comes first because it is the parent of
// alice's entry. Her uid and userPassword are what the login cases below depend on, so changing
// either one changes their result codes.
const char* kBase = "dn: o=QuorvaneRoot\nobjectClass: organization\no: QuorvaneRoot\n\n"
                    "dn: uid=alice, o=QuorvaneRoot\nobjectClass: inetOrgPerson\nuid: alice\ncn: Alice\nsn: A\n"
                    "userPassword: alice-pw\n";

// The version text is chosen so that parsing shows: from "Name/5.1 B2002" the tests expect just
// "5.1", the part between the slash and the blank.
qvtest::SlapdEnvironment* env = qvtest::SlapdEnvironment::add(
    qvtest::SlapdOptions().database("o=QuorvaneRoot").ldif(kBase).monitorVersion("Name/5.1 B2002"));

// Returns a temporary string. Taking c_str() of it inside a call is fine because the temporary
// lives until the full expression ends, but the pointer must not be kept longer.
std::string url() { return env->server().url("o=QuorvaneRoot"); }

TEST(LdapFunctions, CreateLdapStoresTheConnectionOnlyOnSuccess) {
    // A made-up address that is only compared, never dereferenced. It tells "left untouched" apart
    // from "set to null", which a null starting value could not do.
    Ldap* const sentinel = reinterpret_cast<Ldap*>(0x1);
    struct Case {
        const char* url;
        const char* user;
        const char* password;
        int code;
    } cases[] = {
        {"ldap://127.0.0.1/o=QuorvaneRoot", nullptr, nullptr, 145},
        {nullptr, nullptr, nullptr, 144},
        {"", "alice", "wrong", 145},
    };
    // Two kinds of failure are told apart here. A missing URL (144) returns before the out pointer
    // is written, so the sentinel survives; a connection that could not be made (145) overwrites
    // it with null.
    for (const Case& c : cases) {
        Ldap* out = sentinel;
        EXPECT_EQ(c.code, setupCreateLdap(&out, c.url, c.user, c.password, nullptr, nullptr));
        if (c.code == 144) {
            EXPECT_EQ(sentinel, out) << "nothing stored for a missing argument";
        } else {
            EXPECT_EQ(nullptr, out);
        }
    }
    // These rows reach the running server: a known user with a wrong password gives 146, a name
    // with no entry gives 153, and a full DN with the right password gives 0.
    struct Auth {
        const char* user;
        const char* password;
        int code;
    } auths[] = {{"alice", "wrong", 146}, {"nobody", "x", 153}, {"uid=alice, o=QuorvaneRoot", "alice-pw", 0}};
    for (const Auth& a : auths) {
        SCOPED_TRACE(a.user);
        Ldap* out = sentinel;
        EXPECT_EQ(a.code, setupCreateLdap(&out, url().c_str(), a.user, a.password, nullptr, nullptr));
        // Any nonzero code must come with a null handle, so a caller cannot mistake a half-made
        // connection for a usable one.
        if (a.code) {
            EXPECT_EQ(nullptr, out);
        } else {
            ASSERT_NE(nullptr, out);
            EXPECT_STREQ(a.user, setupGetUserDN(out));
            EXPECT_STREQ("5.1", setupGetServerVersion(out));
        }
        // Runs for the failed rows too, where out is null, so destroying a null handle has to be
        // harmless.
        setupDestroyLdap(out);
    }
    // The URL is valid, so the 144 can only come from the missing out pointer.
    EXPECT_EQ(144, setupCreateLdap(nullptr, url().c_str(), nullptr, nullptr, nullptr, nullptr));
}

TEST(LdapFunctions, NullHandlesAndStrings) {
    Ldap* ldap = nullptr;
    // The connection and entry are real so that each call below has exactly one bad argument where
    // a pair is tested: first the handle is null, then the string.
    ASSERT_EQ(0, createLdap(&ldap, url().c_str(), nullptr, nullptr, nullptr, nullptr));
    LdapEntry* e = setupCreateLdapEntry(ldap);
    ASSERT_NE(nullptr, e);
    // Value lists end at a null pointer, so `one` holds a single value and `none` is an empty
    // list.
    char* one[] = {const_cast<char*>("v"), nullptr};
    char* none[] = {nullptr};

    EXPECT_EQ(nullptr, setupCreateLdapEntry(nullptr));
    EXPECT_EQ(nullptr, setupGetUserDN(nullptr));
    EXPECT_EQ(nullptr, setupGetServerVersion(nullptr));
    EXPECT_EQ(nullptr, setupGetEntryDN(nullptr));
    // With a null argument this call returns 0, not 144, which is why it stays out of the table of
    // codes below.
    EXPECT_EQ(0, setupCreateSuffix(nullptr, "o=x"));
    EXPECT_EQ(0, setupCreateSuffix(ldap, nullptr));
    EXPECT_FALSE(setupEntryExists(nullptr, "o=QuorvaneRoot"));
    EXPECT_FALSE(setupEntryExists(e, nullptr));
    // The calls run while the array is being filled, in the order written. The two drop functions
    // take the connection rather than an entry, hence `ldap` in their second rows.
    int codes[] = {
        setupRetrieveLdapEntry(nullptr, "o=x"),
        setupRetrieveLdapEntry(e, nullptr),
        setupRetrieveLdapEntries(nullptr, "(cn=*)", 0, "o=x"),
        setupRetrieveLdapEntries(e, nullptr, 0, "o=x"),
        setupNextLdapEntry(nullptr),
        setupRenameLdapEntry(nullptr, "cn=a, o=x", "cn=b"),
        setupRenameLdapEntry(e, nullptr, "cn=b"),
        setupRenameLdapEntry(e, "cn=a, o=x", nullptr),
        setupReplaceLdapEntry(nullptr, "o=x"),
        setupReplaceLdapEntry(e, nullptr),
        setupInsertLdapEntry(nullptr, "o=x"),
        setupInsertLdapEntry(e, nullptr),
        setupUpdateLdapEntry(nullptr, "o=x"),
        setupUpdateLdapEntry(e, nullptr),
        setupDropLdapEntry(nullptr, "o=x"),
        setupDropLdapEntry(ldap, nullptr),
        setupDropAllLdapEntries(nullptr, "o=x"),
        setupDropAllLdapEntries(ldap, nullptr),
        setupLdapModify(nullptr, "o=x", nullptr),
    };
    for (int c : codes)
        EXPECT_EQ(144, c);
    EXPECT_EQ(nullptr, setupGetLdapAttributeNames(nullptr));
    EXPECT_EQ(nullptr, setupGetLdapAttributes(nullptr, "cn"));
    EXPECT_EQ(nullptr, setupGetLdapAttributes(e, nullptr));
    // The calls from here to the destroy calls return nothing to compare. They have to come back
    // without crashing, and the last check shows that `e` was not changed.
    setupFreeLdapAttributes(e, nullptr);
    setupFreeLdapAttributes(nullptr, nullptr);
    setupFreeLdapAttributeNames(nullptr, nullptr);
    setupSetLdapAttribute(e, "cn", nullptr);
    setupAddLdapAttribute(e, nullptr, "v");
    setupAddLdapAttributes(e, "cn", none);
    setupAddLdapAttributes(nullptr, "cn", one);
    setupPrintLdapEntry(nullptr, "/nonexistent");
    setupDestroyLdapEntry(nullptr);
    setupDestroyLdap(nullptr);
    // An entry without attributes yields null rather than an empty list, so an empty "cn" left
    // behind by the calls above would show up here.
    EXPECT_EQ(nullptr, setupGetLdapAttributeNames(e)) << "none of the null calls added anything";

    destroyLdapEntry(e);
    destroyLdap(ldap);
}

TEST(LdapFunctions, RoundTripThroughTheUnprefixedNames) {
    Ldap* ldap = nullptr;
    // Binds as the root DN because this test writes to the directory; the other connections to
    // this server only read.
    ASSERT_EQ(0, createLdap(&ldap, url().c_str(), env->server().rootDN().c_str(), env->server().rootPassword().c_str(),
                            nullptr, nullptr));
    EXPECT_STREQ(env->server().rootDN().c_str(), userDN(ldap));
    EXPECT_STREQ("5.1", ldapServerVersion(ldap));
    LdapEntry* e = createLdapEntry(ldap);
    setLdapAttribute(e, "objectclass", "qvTestObject");
    addLdapAttribute(e, "cn", "flat");
    char* descs[] = {const_cast<char*>("d1"), const_cast<char*>("d2"), nullptr};
    addLdapAttributes(e, "description", descs);
    ASSERT_EQ(0, insertLdapEntry(e, "cn=flat, o=QuorvaneRoot"));
    EXPECT_STREQ("cn=flat, o=QuorvaneRoot", entryDN(e));
    EXPECT_TRUE(entryExists(e, "cn=flat, o=QuorvaneRoot"));

    // A second object, so that the values checked next have come back from the server and are not
    // those still held by `e`.
    LdapEntry* r = createLdapEntry(ldap);
    ASSERT_EQ(0, retrieveLdapEntry(r, "cn=flat, o=QuorvaneRoot"));
    char** values = getLdapAttributes(r, "description");
    ASSERT_NE(nullptr, values);
    EXPECT_STREQ("d1", values[0]);
    EXPECT_STREQ("d2", values[1]);
    // Both arrays are handed back through their own free function, together with the entry they
    // came from.
    freeLdapAttributes(r, values);
    char** names = getLdapAttributeNames(r);
    ASSERT_NE(nullptr, names);
    freeLdapAttributeNames(r, names);

    // The order matters: update and replace address the entry by its old DN, so the rename has to
    // follow them.
    setLdapAttribute(r, "description", "d3");
    EXPECT_EQ(0, updateLdapEntry(r, "cn=flat, o=QuorvaneRoot"));
    EXPECT_EQ(0, replaceLdapEntry(r, "cn=flat, o=QuorvaneRoot"));
    // Only the new first component is passed. The parent is kept, so "cn=flatter" becomes
    // "cn=flatter, o=QuorvaneRoot".
    EXPECT_EQ(0, renameLdapEntry(r, "cn=flat, o=QuorvaneRoot", "cn=flatter"));
    EXPECT_STREQ("cn=flatter, o=QuorvaneRoot", entryDN(r));
    // Scope 2 searches the whole subtree. The filter matches just the renamed entry, which is
    // loaded at once, so the next step already reports 153, the end of the results.
    EXPECT_EQ(0, retrieveLdapEntries(r, "(cn=flat*)", 2, "o=QuorvaneRoot"));
    EXPECT_EQ(153, nextLdapEntry(r));
    // a null base goes to the server as it is: the root entry
    EXPECT_EQ(0, setupRetrieveLdapEntries(r, "(objectclass=*)", 0, nullptr));
    // The root entry has an empty DN, which is reported as null, and the DN of the previous result
    // must not linger.
    EXPECT_EQ(nullptr, entryDN(r));
    EXPECT_EQ(0, dropAllLdapEntries(ldap, "cn=flatter, o=QuorvaneRoot"));
    // 32 is LDAP's "no such object" and proves that the call before really removed the entry.
    EXPECT_EQ(32, dropLdapEntry(ldap, "cn=flatter, o=QuorvaneRoot"));

    destroyLdapEntry(r);
    destroyLdapEntry(e);
    destroyLdap(ldap);

    // A URL without a port means 389, so this check counts on no directory answering there.
    EXPECT_EQ(145, verifyLdapUrl("ldap://127.0.0.1/o=QuorvaneRoot", nullptr, nullptr));
    EXPECT_EQ(0, verifyLdapUrl(url().c_str(), nullptr, nullptr));
    EXPECT_EQ(146, verifyLdapUrl(url().c_str(), "alice", "wrong"));
    // The last two arguments are the identity used to look the user up; null leaves the lookup
    // anonymous. In the next call alice's own password is right, so its 146 can only stem from the
    // lookup identity.
    EXPECT_EQ(0, authLdapUser(url().c_str(), "alice", "alice-pw", nullptr, nullptr));
    EXPECT_EQ(146, authLdapUser(url().c_str(), "alice", "alice-pw", "uid=alice, o=QuorvaneRoot", "wrong"))
        << "the lookup identity binds first";
}

TEST(LdapFunctions, CreateSuffixSendsOneAdd) {
    qvtest::LdapPeer peer;
    ASSERT_TRUE(peer.start());
    Ldap* ldap = nullptr;
    ASSERT_EQ(0, setupCreateLdap(&ldap, peer.url().c_str(), nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(32, setupCreateSuffix(ldap, "o=new")) << "the peer holds no such entry";
    // The peer records what it receives, so the request can be checked although the peer refused
    // it. Only modify requests are fetched; other traffic does not affect the count.
    auto mods = peer.requests(qvtest::PeerOp::Modify);
    ASSERT_EQ(1u, mods.size());
    EXPECT_EQ("cn=config,cn=ldbm", mods[0].dn);
    ASSERT_EQ(1u, mods[0].mods.size());
    // Operation 0 is LDAP_MOD_ADD: the suffix is added to the values already there and does not
    // replace them.
    EXPECT_EQ(0, mods[0].mods[0].op);
    EXPECT_EQ("qvslapd-suffix", mods[0].mods[0].type);
    EXPECT_EQ(std::vector<std::string>{"o=new"}, mods[0].mods[0].values);
    setupDestroyLdap(ldap);
}

}  // namespace
