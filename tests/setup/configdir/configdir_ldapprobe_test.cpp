/*
 * Runs the LDAP server and user probes against a live slapd, a port that refuses connections and a
 * scripted peer that stalls, expecting 1 for a working login and 0 otherwise. The slapd instance
 * is shared by the first three tests. The user probe takes the id through a pointer to a string,
 * which it may replace with the entry's DN, so the tests free whatever the pointer holds
 * afterwards. The last test shortens the LDAP timeout and sets it again at its end.
 */
#include "setup/configdir/LdapProbe.h"
#include "setup/util/SetupMemory.h"

#include "tests/setup/util/util_heldport.h"
#include "setup/ldap/Ldap.h"
#include "tests/support/LdapPeer.h"
#include "tests/support/SlapdSandbox.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>

namespace {

const char* const kRoot = "o=QuorvaneRoot";
const char* const kUserDN = "uid=jdoe, ou=people, o=QuorvaneRoot";

qvtest::SlapdEnvironment* env = qvtest::SlapdEnvironment::add(qvtest::SlapdOptions().database(kRoot).ldif(
    "dn: o=QuorvaneRoot\nobjectClass: organization\no: QuorvaneRoot\n\n"
    "dn: ou=people, o=QuorvaneRoot\nobjectClass: organizationalUnit\nou: people\n\n"
    "dn: uid=jdoe, ou=people, o=QuorvaneRoot\nobjectClass: qvTestObject\ncn: J Doe\nuid: jdoe\n"
    "userPassword: doe-secret\n"));

TEST(UtilLdapProbe, ServerProbe) {
    const qvtest::SlapdServer& s = env->server();
    // Holding the port for the whole test keeps another process from taking it and answering, so
    // the refusal is repeatable.
    HeldPort dead(false);  // bound, never listening: refused
    ASSERT_NE(0, dead.port());
    struct Case {
        const char* what;
        int port;
        const char* base;
        const char* bindDN;
        const char* password;
        int expected;
    };
    // In LDAP, a simple bind with a DN and an empty password proves nothing about that DN, so it
    // has to give 0, while no DN and no password is a plain anonymous probe and gives 1. The
    // missing base shows that a good login alone is not enough.
    const Case cases[] = {
        {"administrator", s.port(), kRoot, s.rootDN().c_str(), s.rootPassword().c_str(), 1},
        {"user entry", s.port(), "ou=people, o=QuorvaneRoot", kUserDN, "doe-secret", 1},
        {"anonymous", s.port(), kRoot, nullptr, nullptr, 1},
        {"wrong password", s.port(), kRoot, s.rootDN().c_str(), "wrong", 0},
        {"no password for a DN", s.port(), kRoot, kUserDN, "", 0},
        {"missing base", s.port(), "o=nowhere", s.rootDN().c_str(), s.rootPassword().c_str(), 0},
        {"dead port", dead.port(), kRoot, s.rootDN().c_str(), s.rootPassword().c_str(), 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.expected, setupIsValidLdapServer("127.0.0.1", c.port, c.base, c.bindDN, c.password)) << c.what;
        EXPECT_EQ(c.expected, IsValidLdapServer("127.0.0.1", c.port, c.base, c.bindDN, c.password)) << c.what;
    }
}

TEST(UtilLdapProbe, UserProbeReturnsTheDN) {
    const int port = env->server().port();
    // A user id comes back as the DN the server names the entry by.
    const struct {
        // "jdoe" becomes the server's spelling, without spaces after the commas. A DN passed in
        // comes back exactly as typed, spaces included.
        const char* given;
        const char* dn;
    } cases[] = {{"jdoe", "uid=jdoe,ou=people,o=QuorvaneRoot"}, {kUserDN, kUserDN}};
    for (const auto& c : cases) {
        // The probe may put another string in place of this one, so it gets an allocated copy, not
        // the literal.
        char* user = setupStrdup(c.given);
        EXPECT_EQ(1, setupIsValidLdapUser("127.0.0.1", port, kRoot, &user, "doe-secret", 1)) << c.given;
        ASSERT_NE(nullptr, user);
        EXPECT_STREQ(c.dn, user) << c.given;
        setupFree(user);
    }
    // With 0 as the last argument the password is still checked, but the user text is not
    // exchanged for the DN.
    char* user = setupStrdup("jdoe");
    EXPECT_EQ(1, IsValidLdapUser("127.0.0.1", port, kRoot, &user, "doe-secret", 0));
    EXPECT_STREQ("jdoe", user) << "without returnDN the text stays";
    setupFree(user);
}

TEST(UtilLdapProbe, UserProbeRefusals) {
    const int port = env->server().port();
    HeldPort dead(false);  // bound, never listening: refused
    ASSERT_NE(0, dead.port());
    // 3 + 250 + 16 = 269 characters, before the scheme, host and port of the URL are added.
    const std::string longSuffix = "ou=" + std::string(250, 'x') + ", o=QuorvaneRoot";
    struct Case {
        const char* what;
        int port;
        const char* suffix;
        const char* user;
        const char* password;
    };
    const Case cases[] = {
        {"wrong password", port, kRoot, "jdoe", "wrong"},
        {"wrong password for a DN", port, kRoot, kUserDN, "wrong"},
        {"empty password", port, kRoot, "jdoe", ""},
        {"no password", port, kRoot, "jdoe", nullptr},
        {"no user", port, kRoot, nullptr, "doe-secret"},
        {"unknown user", port, "ou=people, o=QuorvaneRoot", "nobody", "doe-secret"},
        {"dead port", dead.port(), kRoot, "jdoe", "doe-secret"},
        {"URL longer than its buffer", port, longSuffix.c_str(), kUserDN, "doe-secret"},
    };
    for (const Case& c : cases) {
        // For the "no user" case this is a pointer to a null string, which has to stay null. The
        // call after the loop differs: it passes no pointer at all.
        char* user = setupStrdup(c.user);
        EXPECT_EQ(0, setupIsValidLdapUser("127.0.0.1", c.port, c.suffix, &user, c.password, 1)) << c.what;
        if (c.user != nullptr)
            EXPECT_STREQ(c.user, user) << c.what << ": the text stays";
        else
            EXPECT_EQ(nullptr, user) << c.what;
        setupFree(user);
    }
    EXPECT_EQ(0, setupIsValidLdapUser("127.0.0.1", port, kRoot, nullptr, "doe-secret", 1));
}

}  // namespace

namespace {

// A server that sends the first bytes of its answer and then nothing: the
// probe gives up within the connection timeout.
TEST(UtilLdapProbe, StallingServerEndsTheProbe) {
    // The short timeout keeps the test quick, and the bound of 8 seconds leaves room for a slow
    // machine. The call at the end sets 10 for tests that run later in this process.
    ldapSetTimeout(1);
    // One operation stalls per round, so the probe is held up once while logging in and once while
    // searching.
    for (qvtest::PeerOp op : {qvtest::PeerOp::Bind, qvtest::PeerOp::Search}) {
        qvtest::LdapPeer peer;
        peer.addEntry({kRoot, {{"o", {"QuorvaneRoot"}}}});
        peer.on(op, [](const qvtest::PeerRequest&) -> std::optional<qvtest::PeerReply> {
            qvtest::PeerReply r;
            r.raw = std::string("\x30\x10\x02\x01", 4);
            r.stall = true;
            return r;
        });
        ASSERT_TRUE(peer.start());
        auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(0, setupIsValidLdapServer("127.0.0.1", peer.port(), kRoot, "cn=admin", "pw"));
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(8));
    }
    ldapSetTimeout(10);
}

}  // namespace
