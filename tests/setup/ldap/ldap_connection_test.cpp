// Connections against real servers: URL checks, the version read from
// cn=monitor, authentication by DN, by uid and through the administration
// domains' global user directories, and the TLS and local-socket schemes.
#include "setup/ldap/Ldap.h"
#include "setup/ldap/LdapEntry.h"
#include "setup/ldap/LdapError.h"
#include "tests/support/SlapdSandbox.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>

namespace {

// A user directory held by a server of its own.
const char* kUsers =
    "dn: o=users\nobjectClass: organization\no: users\n\n"
    "dn: uid=bob, o=users\nobjectClass: inetOrgPerson\nuid: bob\ncn: Bob\nsn: B\nuserPassword: bob-pw\n\n"
    "dn: cn=reader, o=users\nobjectClass: qvTestObject\ncn: reader\nuserPassword: reader-pw\n";

// Only reachable through a fail-over server.
const char* kMoreUsers =
    "dn: o=more\nobjectClass: organization\no: more\n\n"
    "dn: uid=carol, o=more\nobjectClass: inetOrgPerson\nuid: carol\ncn: Carol\nsn: C\nuserPassword: carol-pw\n";

// Builds the configuration tree for two servers, which differ only in `usersUrl`, the address
// stored as the sales domain's user directory. That directory is read as cn=reader, which exists
// in kUsers, and its fail-over list is empty. The people under ou=people are looked up in this
// tree itself.
std::string configLdif(const std::string& usersUrl) {
    return "dn: o=QuorvaneRoot\nobjectClass: organization\no: QuorvaneRoot\n\n"
           "dn: ou=people, o=QuorvaneRoot\nobjectClass: organizationalUnit\nou: people\n\n"
           "dn: uid=alice, ou=people, o=QuorvaneRoot\nobjectClass: inetOrgPerson\nuid: alice\ncn: Alice\n"
           "sn: A\nuserPassword: alice-pw\n\n"
           // the same uid twice, with different passwords
           "dn: cn=twin one, ou=people, o=QuorvaneRoot\nobjectClass: qvTestObject\ncn: twin one\nuid: twin\n"
           "userPassword: one\n\n"
           "dn: cn=twin two, ou=people, o=QuorvaneRoot\nobjectClass: qvTestObject\ncn: twin two\nuid: twin\n"
           "userPassword: two\n\n"
           // a uid holding filter syntax
           "dn: cn=odd, ou=people, o=QuorvaneRoot\nobjectClass: qvTestObject\ncn: odd\nuid: a*(b)\\c\n"
           "userPassword: odd-pw\n\n"
           "dn: ou=sales, o=QuorvaneRoot\nobjectClass: qvAdminDomain\nou: sales\n\n"
           "dn: ou=Global Preferences, ou=sales, o=QuorvaneRoot\nobjectClass: organizationalUnit\n"
           "ou: Global Preferences\n\n"
           "dn: cn=UserDirectory, ou=Global Preferences, ou=sales, o=QuorvaneRoot\nobjectClass: qvDirectoryInfo\n"
           "cn: UserDirectory\nqvDirectoryURL: " +
           usersUrl + "\nqvDirectoryFailoverList:\nqvBindDN: cn=reader, o=users\nqvBindPassword: reader-pw\n";
}

// Starts three servers shared by the tests in this file. The order matters: `config` stores the
// URL of `users` in its LDIF, so `users` must be up first. `plain` stands apart and serves the
// ldaps and ldapi schemes. A failed ASSERT leaves SetUp at once, so the servers after it stay
// null.
struct Servers : ::testing::Environment {
    std::unique_ptr<qvtest::SlapdServer> users, config, plain;
    void SetUp() override {
        std::string why;
        qvtest::SlapdOptions u;
        u.database("o=users").ldif(kUsers);
        u.database("o=more").ldif(kMoreUsers);
        // A version text without a slash; LdapVersion expects the fallback 3.0 from it.
        u.monitorVersion("NoSlashHere");
        users.reset(new qvtest::SlapdServer(u));
        ASSERT_TRUE(users->start(&why)) << why;

        qvtest::SlapdOptions c;
        c.database("o=QuorvaneRoot").ldif(configLdif(users->url("o=users")));
        // The version is the part between the slash and the blank, so this one must be read as
        // 5.1.
        c.monitorVersion("Name/5.1 B2002");
        config.reset(new qvtest::SlapdServer(c));
        ASSERT_TRUE(config->start(&why)) << why;
        // A second domain whose user directory is the configuration root
        // itself: a lookup through it must not start the walk again.
        std::string loop = "dn: ou=zloop, o=QuorvaneRoot\nobjectClass: qvAdminDomain\nou: zloop\n\n"
                           "dn: ou=Global Preferences, ou=zloop, o=QuorvaneRoot\nobjectClass: organizationalUnit\n"
                           "ou: Global Preferences\n\n"
                           "dn: cn=UserDirectory, ou=Global Preferences, ou=zloop, o=QuorvaneRoot\n"
                           "objectClass: qvDirectoryInfo\ncn: UserDirectory\nqvDirectoryURL: " +
                           config->url("o=QuorvaneRoot") + "\n";
        // A domain whose user directory's first server is down: the lookup
        // goes on to the fail-over server.
        loop += "\ndn: ou=fover, o=QuorvaneRoot\nobjectClass: qvAdminDomain\nou: fover\n\n"
                "dn: ou=Global Preferences, ou=fover, o=QuorvaneRoot\nobjectClass: organizationalUnit\n"
                "ou: Global Preferences\n\n"
                "dn: cn=UserDirectory, ou=Global Preferences, ou=fover, o=QuorvaneRoot\n"
                "objectClass: qvDirectoryInfo\ncn: UserDirectory\nqvDirectoryURL: ldap://127.0.0.1:1/o=more\n"
                "qvDirectoryFailoverList: 127.0.0.1:" +
                std::to_string(users->port()) + "\n";
        // Added to the running server, not to its starting LDIF, because the zloop entry holds
        // this server's own URL.
        std::string out;
        ASSERT_EQ(0, config->apply(loop, &out)) << out;

        qvtest::SlapdOptions p;
        // Nothing listens on port 1, so the sales directory of this server cannot be reached; the
        // tests on `plain` bind as alice by her full DN and do not need it. No monitorVersion is
        // set either, and LdapVersion expects 4.0 here.
        p.database("o=QuorvaneRoot").ldif(configLdif("ldap://127.0.0.1:1/o=none"));
        p.ldapi = true;
        p.ldaps = true;
        plain.reset(new qvtest::SlapdServer(p));
        ASSERT_TRUE(plain->start(&why)) << why;
        ASSERT_TRUE(qvtest::SlapdServer::trustCa(plain->caFile()));
    }
    // Stops the servers in the reverse of their start order, so `config` never outlives the
    // directory server it points to.
    void TearDown() override {
        plain.reset();
        config.reset();
        users.reset();
    }
};

// googletest owns and deletes the environment; this pointer only borrows it. SetUp runs inside
// RUN_ALL_TESTS, so the servers are null during static initialisation and may be used only from
// test bodies.
Servers* env = static_cast<Servers*>(::testing::AddGlobalTestEnvironment(new Servers));

// Separates two kinds of failure: 145 for a URL that is refused as written, 151 for one that
// passes the check but gives no connection. A missing host is 151 for the first server, yet 145
// for a fail-over server after a blank.
TEST(LdapUrl, BadUrlsGiveClearCodes) {
    // A host name of 10000 characters must end in a plain error code like other unusable hosts.
    std::string longUrl = "ldap://" + std::string(10000, 'h') + ":389/o=x";
    std::string port = std::to_string(env->config->port());
    struct Case {
        std::string url;
        int code;
    } cases[] = {
        {"", 145},
        {"http://127.0.0.1:" + port + "/", 145},
        {"garbage", 145},
        {"ldap://127.0.0.1/o=QuorvaneRoot", 145},  // no port: the parser's default does not count
        {"ldap://h:/x", 145},
        {"ldap://127.0.0.1:0/", 145},
        {"ldap://127.0.0.1:99999/", 145},
        {"ldap://127.0.0.1:" + port + "x/", 145},
        {"ldap://:" + port + "/o=x", 151},  // no host: no handle is made
        {longUrl, 151},
        {"ldap://127.0.0.1:1/o=x", 151},  // nothing listens there
        // fail-over servers after blanks: each names its port
        {"ldap://127.0.0.1:" + port + " 127.0.0.1/o=x", 145},
        {"ldap://127.0.0.1:" + port + " 127.0.0.1:0/o=x", 145},
        {"ldap://127.0.0.1:" + port + " :" + port + "/o=x", 145},
        {"ldap:// 127.0.0.1:" + port + "/o=x", 145},
        {"ldapi://%2Fnone 127.0.0.1:" + port + "/o=x", 145},
        {"ldap://127.0.0.1:1 127.0.0.1:2/o=x", 151},
    };
    for (const Case& c : cases) {
        // Cut to 80 characters so the very long URL does not flood a failure report.
        SCOPED_TRACE(c.url.substr(0, 80));
        LdapError err;
        Ldap ldap(err, c.url.c_str());
        EXPECT_EQ(c.code, err.code());
        EXPECT_EQ(nullptr, ldap.handle());
        EXPECT_EQ(nullptr, ldap.host());
        EXPECT_EQ(389, ldap.port());
    }
    LdapError err;
    Ldap ldap(err, nullptr);
    // A null URL counts as a malformed one, the same as the empty string.
    EXPECT_EQ(145, err.code());
}

// No user is passed, so the connection is anonymous: it succeeds, and userDN() stays null.
TEST(LdapUrl, PartsOfAGoodUrl) {
    LdapError err;
    Ldap ldap(err, env->config->url("o=QuorvaneRoot").c_str());
    ASSERT_EQ(0, err.code()) << err.message();
    EXPECT_STREQ("127.0.0.1", ldap.host());
    EXPECT_EQ(env->config->port(), ldap.port());
    EXPECT_STREQ("o=QuorvaneRoot", ldap.baseSuffix());
    EXPECT_EQ(nullptr, ldap.userDN());
}

// Ports 1 and 2 refuse the connection, so success proves that the last server in the list was
// reached. The second URL has two blanks in a row, which must not count as an empty server name.
TEST(LdapUrl, FailoverServersAreTriedInOrder) {
    std::string port = std::to_string(env->config->port());
    for (const std::string& url : {"ldap://127.0.0.1:1 127.0.0.1:" + port + "/o=QuorvaneRoot",
                                   "ldap://127.0.0.1:1  127.0.0.1:2 127.0.0.1:" + port + "/o=QuorvaneRoot"}) {
        SCOPED_TRACE(url);
        LdapError err;
        Ldap ldap(err, url.c_str(), "alice", "alice-pw");
        ASSERT_EQ(0, err.code()) << err.message();
        // The DN comes from the uid lookup on the fail-over server, so it has the server's
        // spelling without blanks after the commas.
        EXPECT_STREQ("uid=alice,ou=people,o=QuorvaneRoot", ldap.userDN());
        EXPECT_STREQ("o=QuorvaneRoot", ldap.baseSuffix());
        // port() reports what the URL says first, not the server in use; code that needs the live
        // server's port cannot take it from here.
        EXPECT_EQ(1, ldap.port()) << "the URL's first server";
    }
}

// The three servers cover a version after a slash (5.1), a text without a slash (3.0) and a server
// given no version text (4.0).
TEST(LdapVersion, ReadFromTheMonitorEntry) {
    struct Case {
        qvtest::SlapdServer* server;
        const char* version;
    } cases[] = {{env->config.get(), "5.1"}, {env->users.get(), "3.0"}, {env->plain.get(), "4.0"}};
    for (const Case& c : cases) {
        LdapError err;
        Ldap ldap(err, c.server->url().c_str());
        ASSERT_EQ(0, err.code()) << err.message();
        EXPECT_STREQ(c.version, ldap.version());
    }
}

// A user given as a DN is bound directly, and userDN() keeps the caller's spelling, blanks
// included. Any other user is looked up as a uid, first in the tree and then through the domains'
// user directories, and userDN() is the DN found. 146 means the password was refused, 153 that no
// entry was found. With two entries for uid twin, a refusal by one must not stop the other from
// being tried: "one" and "two" each reach their own entry.
TEST(LdapAuthenticate, Outcomes) {
    struct Case {
        const char* user;
        const char* password;
        int code;
        const char* userDN;  // expected after success
    } cases[] = {
        {"uid=alice, ou=people, o=QuorvaneRoot", "alice-pw", 0, "uid=alice, ou=people, o=QuorvaneRoot"},
        {"uid=alice, ou=people, o=QuorvaneRoot", "wrong", 146, nullptr},
        {"uid=nobody, ou=people, o=QuorvaneRoot", "x", 146, nullptr},
        {"alice", "alice-pw", 0, "uid=alice,ou=people,o=QuorvaneRoot"},
        {"alice", "wrong", 146, nullptr},
        {"twin", "one", 0, "cn=twin one,ou=people,o=QuorvaneRoot"},
        {"twin", "two", 0, "cn=twin two,ou=people,o=QuorvaneRoot"},
        {"twin", "three", 146, nullptr},
        {"a*(b)\\c", "odd-pw", 0, "cn=odd,ou=people,o=QuorvaneRoot"},
        {"a*", "odd-pw", 153, nullptr},  // no wildcard match
        {"*", "alice-pw", 153, nullptr},
        {"bob", "bob-pw", 0, "uid=bob,o=users"},       // through the sales user directory
        {"carol", "carol-pw", 0, "uid=carol,o=more"},  // through fover's fail-over server
        // refused by the sales directory, then not found through the loop
        // domain: the last domain's outcome counts
        {"bob", "wrong", 153, nullptr},
        {"ghost", "x", 153, nullptr},  // the loop domain ends the walk
        {"alice", "", 146, nullptr},
        {"uid=alice, ou=people, o=QuorvaneRoot", "", 146, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.user) + " / " + c.password);
        LdapError err;
        Ldap ldap(err, env->config->url("o=QuorvaneRoot").c_str(), c.user, c.password);
        EXPECT_EQ(c.code, err.code()) << err.message();
        if (c.code == 0) {
            EXPECT_STREQ(c.userDN, ldap.userDN());
            EXPECT_STREQ(c.password, ldap.userPassword());
            EXPECT_NE(nullptr, ldap.handle());
        } else {
            // After a refusal neither handle nor DN may remain, or a caller that ignores the code
            // could go on working over an anonymous connection.
            EXPECT_EQ(nullptr, ldap.handle()) << "a refused connection stays closed";
            EXPECT_EQ(nullptr, ldap.userDN());
        }
        // strstr finds an empty string in any text, so the check would fail for the empty
        // passwords and is left out for them.
        if (*c.password) {
            EXPECT_EQ(nullptr, std::strstr(err.message(), c.password)) << "password in the message";
        }
    }
}

// The same bob and password succeed in Outcomes with base o=QuorvaneRoot. Here the base is one
// level lower, so the domains are not asked and the result is 153, not found.
TEST(LdapAuthenticate, UserIdOutsideTheConfigurationRootIsNotLookedUpInDomains) {
    LdapError err;
    Ldap ldap(err, env->config->url("ou=people, o=QuorvaneRoot").c_str(), "bob", "bob-pw");
    EXPECT_EQ(153, err.code());
}

// Null and empty passwords differ: null skips the bind and gives a working anonymous connection,
// while "" is refused with 146, as Outcomes shows.
TEST(LdapAuthenticate, NullPasswordStaysAnonymous) {
    LdapError err;
    Ldap ldap(err, env->config->url("o=QuorvaneRoot").c_str(), "alice", nullptr);
    EXPECT_EQ(0, err.code());
    EXPECT_NE(nullptr, ldap.handle());
    EXPECT_EQ(nullptr, ldap.userDN());
    // still anonymous: the password is not readable
    LdapEntry e(&ldap);
    // The entry itself can be read anonymously, so the null below comes from the withheld
    // attribute and not from a failed read.
    ASSERT_EQ(0, e.retrieve("uid=alice, ou=people, o=QuorvaneRoot").code());
    EXPECT_EQ(nullptr, e.getAttribute("userPassword"));
}

// The last two constructor arguments name an identity for the lookup. When given, it is bound
// before the uid is searched, so a bad one fails the whole connection with 146 although twin's
// password is right. rebindDN() still reports it.
TEST(LdapAuthenticate, RebindIdentityFollowsTheBinds) {
    LdapError err;
    Ldap ldap(err, env->config->url("o=QuorvaneRoot").c_str(), "twin", "two", "cn=look, o=x", "look-pw");
    ASSERT_EQ(146, err.code()) << "the lookup identity does not exist, so its bind fails";
    EXPECT_STREQ("cn=look, o=x", ldap.rebindDN());

    // Without a lookup identity, the rebind identity becomes the DN and password that were
    // accepted. `err` still holds 146 from the connection above, so the constructor must reset it
    // to 0.
    Ldap twin(err, env->config->url("o=QuorvaneRoot").c_str(), "twin", "two");
    ASSERT_EQ(0, err.code());
    EXPECT_STREQ("cn=twin two,ou=people,o=QuorvaneRoot", twin.rebindDN());
    EXPECT_STREQ("two", twin.rebindPwd());
}

// Runs the same bind and read over TLS and over the local socket. Reading userPassword proves the
// identity, since an anonymous reader does not get it.
TEST(LdapSchemes, LdapsAndLdapi) {
    std::string ldaps = env->plain->ldapsUrl() + "/o=QuorvaneRoot";
    std::string ldapi = env->plain->ldapiUrl() + "/o=QuorvaneRoot";
    for (const std::string& url : {ldaps, ldapi}) {
        SCOPED_TRACE(url);
        LdapError err;
        Ldap ldap(err, url.c_str(), "uid=alice, ou=people, o=QuorvaneRoot", "alice-pw");
        EXPECT_EQ(0, err.code()) << err.message();
        LdapEntry e(&ldap);
        EXPECT_EQ(0, e.retrieve("uid=alice, ou=people, o=QuorvaneRoot").code());
        char* pw = e.getAttribute("userPassword");
        EXPECT_STREQ("alice-pw", pw) << "bound as alice, who may read her password";
        // getAttribute hands out a malloc'ed copy that the caller frees.
        free(pw);
    }
    // ldaps:// still needs its port named
    LdapError err;
    Ldap noPort(err, "ldaps://127.0.0.1/o=QuorvaneRoot");
    EXPECT_EQ(145, err.code());
}

// An error built from a code has a message ending in a full stop; one assigned from an int has the
// same code but no full stop. Callers may see either form, so the tests on messages must know
// which one they get.
TEST(LdapError, MessagesAndMapping) {
    LdapError none;
    EXPECT_EQ(0, none.code());
    EXPECT_STREQ("", none.message());
    for (int code : {0, 1, 32, 49, 81, 144, 145, 151, 153}) {
        LdapError e(code, "");
        size_t n = std::strlen(e.message());
        ASSERT_GT(n, 0u);
        EXPECT_EQ('.', e.message()[n - 1]) << code;
        LdapError assigned;
        assigned = code;
        // The pointer is at the last character, so the string compared is one character long.
        EXPECT_STRNE(".", assigned.message() + std::strlen(assigned.message()) - 1) << code;
        EXPECT_EQ(code, assigned.code());
    }
    EXPECT_STREQ((std::string(LdapError::codeText(81)) + ".").c_str(), LdapError(81, "").message());
    EXPECT_STREQ("Can't contact LDAP server", LdapError::codeText(81));

    // The table pins the edges of the mapping: 80, 81 and 95 become 151, while 79 and 96 pass
    // through unchanged. The negative codes tried also become 151; 8, 48, 49 and 50 share 146.
    struct Map {
        int in, out;
    } maps[] = {{80, 151}, {81, 151}, {95, 151}, {96, 96},  {79, 79},  {-1, 151}, {-11, 151}, {9, 150},
                {32, 147}, {8, 146},  {48, 146}, {49, 146}, {50, 146}, {0, 0},    {53, 53}};
    for (const Map& m : maps)
        EXPECT_EQ(m.out, Ldap::mapLdapError(m.in).code()) << m.in;

    LdapError a(49, "");
    LdapError b;
    b = a;
    const LdapError& same = b;
    b = same;  // assigning an error to itself changes nothing
    EXPECT_EQ(49, b.code());
    EXPECT_STREQ(a.message(), b.message());
}

TEST(LdapError, PrintWritesThreeLinesOnlyForFailures) {
    testing::internal::CaptureStdout();
    // A code of 0 prints nothing, so the expected text holds only the block for 32.
    LdapError().print(std::cout);
    LdapError(32, "").print(std::cout);
    std::string out = testing::internal::GetCapturedStdout();
    std::string block = "-------- Ldap Error Information --------\n Error Code:       32\n Error Message:    " +
                        std::string(LdapError::codeText(32)) + ".\n";
    EXPECT_EQ(block, out);

    // the C stream form, also pointed elsewhere, writes to standard output
    LdapError e(32, "");
    // googletest allows one stdout capture at a time; the first was ended by GetCapturedStdout
    // above.
    testing::internal::CaptureStdout();
    const LdapError& self = e.print(stderr);
    e.print();
    LdapError().print(stdout);
    out = testing::internal::GetCapturedStdout();
    // print returns the object itself, so calls can be chained.
    EXPECT_EQ(&e, &self);
    // Two blocks for the two prints of `e`; the error without a failure adds nothing.
    EXPECT_EQ(block + block, out);
}

}  // namespace
