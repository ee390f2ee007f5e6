// The entries branchtally-check counts and writes, as the plug-in does:
// referral objects are entries (ManageDsaIT), aliases are never followed
// whatever the client configuration asks, and a DN's control characters
// never split a report line.
#include "tests/branchtally-check/CheckServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

namespace {

using namespace btchecktest;

// Stored values; true ones in brackets. o=t 3 [3]; ou=r 2 [2: a referral
// object and a person]; ou=far 5 [1], reachable from ou=r only through the
// alias ou=link; cn=refc, a counter that is itself a referral object, 9 [0];
// "ou=line<LF>break" 4 [0].
const char* kTree = R"(dn: o=t
objectClass: organization
objectClass: qvCheckBranch
o: t
qvCheckCount: 3

dn: ou=r,o=t
objectClass: organizationalUnit
objectClass: qvCheckBranch
ou: r
qvCheckCount: 2

dn: cn=ref,ou=r,o=t
objectClass: referral
objectClass: extensibleObject
objectClass: qvChecked
cn: ref
ref: ldap://127.0.0.1:9/cn=ref,o=elsewhere

dn: cn=p1,ou=r,o=t
objectClass: person
objectClass: qvChecked
cn: p1
sn: p1

dn: ou=link,ou=r,o=t
objectClass: alias
objectClass: extensibleObject
ou: link
aliasedObjectName: ou=far,o=t

dn: ou=far,o=t
objectClass: organizationalUnit
objectClass: qvCheckBranch
ou: far
qvCheckCount: 5

dn: cn=p2,ou=far,o=t
objectClass: person
objectClass: qvChecked
cn: p2
sn: p2

dn: cn=refc,o=t
objectClass: referral
objectClass: extensibleObject
objectClass: qvCheckBranch
cn: refc
ref: ldap://127.0.0.1:9/cn=refc,o=elsewhere
qvCheckCount: 9

dn:: b3U9bGluZQpicmVhayxvPXQ=
objectClass: organizationalUnit
objectClass: qvCheckBranch
ou:: bGluZQpicmVhaw==
qvCheckCount: 4
)";

class CheckEntries : public ::testing::Test {
protected:
    void SetUp() override {
        server = std::make_unique<qvtest::SlapdServer>(checkServerOptions(kTree));
        std::string why;
        ASSERT_TRUE(server->start(&why)) << why;
    }
    void TearDown() override { unsetenv("LDAPDEREF"); }
    std::unique_ptr<qvtest::SlapdServer> server;
};

TEST_F(CheckEntries, ReferralObjectsAreCountedAndWritten) {
    Outcome below = checkAsAdmin(*server, {}, "ou=r,o=t");
    EXPECT_EQ(0, below.status) << below.out << below.err;
    EXPECT_NE(std::string::npos, below.out.find("1 counters checked over 4 entries, 0 drifted\n")) << below.out;

    // cn=refc is a referral object and a counter: it is found, and written.
    Outcome fix = checkAsAdmin(*server, {"--fix", "--settle", "0"});
    EXPECT_EQ(0, fix.status) << fix.out << fix.err;
    EXPECT_NE(std::string::npos, fix.out.find("repaired cn=refc,o=t: stored 9, now 0\n")) << fix.out;
    EXPECT_EQ(std::vector<std::string>{"0"}, storedValues(*server, "cn=refc,o=t"));
    EXPECT_EQ(std::vector<std::string>{"2"}, storedValues(*server, "ou=r,o=t"));
    EXPECT_EQ(std::vector<std::string>{"3"}, storedValues(*server, "o=t"));
}

// With dereferencing asked for by the environment, the alias would bring
// ou=far (outside the base) into the scan and the repair.
TEST_F(CheckEntries, AliasesAreNeverFollowedWhateverTheEnvironmentSays) {
    for (const char* deref : {"always", "search", "find"}) {
        setenv("LDAPDEREF", deref, 1);
        Outcome fix = checkAsAdmin(*server, {"--fix", "--settle", "0"}, "ou=r,o=t");
        EXPECT_EQ(0, fix.status) << deref << "\n" << fix.out << fix.err;
        EXPECT_NE(std::string::npos, fix.out.find("1 counters checked over 4 entries, 0 drifted\n")) << deref << "\n"
                                                                                                     << fix.out;
        EXPECT_EQ(std::vector<std::string>{"5"}, storedValues(*server, "ou=far,o=t")) << deref;
    }
}

TEST_F(CheckEntries, ControlCharactersInDNsStayOnTheirLine) {
    Outcome r = checkAsAdmin(*server, {});
    EXPECT_EQ(1, r.status) << r.out << r.err;
    const std::vector<std::string> want = {
        "ou=far,o=t: stored 5, true 1",
        "cn=refc,o=t: stored 9, true 0",
        "ou=line\\x0abreak,o=t: stored 4, true 0",
        "5 counters checked over 9 entries, 3 drifted",
    };
    std::vector<std::string> got = lines(r.out);
    std::sort(got.begin(), got.end());
    std::vector<std::string> sortedWant = want;
    std::sort(sortedWant.begin(), sortedWant.end());
    EXPECT_EQ(sortedWant, got) << r.out;

    Outcome fix = checkAsAdmin(*server, {"--fix", "--settle", "0"});
    EXPECT_EQ(0, fix.status) << fix.out << fix.err;
    EXPECT_NE(std::string::npos, fix.out.find("\nrepaired ou=line\\x0abreak,o=t: stored 4, now 0\n")) << fix.out;
    EXPECT_EQ(7u, lines(fix.out).size()) << fix.out;  // 3 drift lines, 3 repaired, the summary
}

}  // namespace
