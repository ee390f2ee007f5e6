// SASL binds as the client tools make them: EXTERNAL over ldapi:// with the
// process's own identity mapped to the database's administrator, the way
// slapd's cn=config is administered; and the refusals, each one line.
#include "tests/branchtally-check/CheckServer.h"

#include <gtest/gtest.h>
#include <unistd.h>

namespace {

using namespace btchecktest;

// ou=a 7 [1], o=t 1 [1].
const char* kTree = R"(dn: o=t
objectClass: organization
objectClass: qvCheckBranch
o: t
qvCheckCount: 1

dn: ou=a,o=t
objectClass: organizationalUnit
objectClass: qvCheckBranch
ou: a
qvCheckCount: 7

dn: cn=p1,ou=a,o=t
objectClass: person
objectClass: qvChecked
cn: p1
sn: p1
)";

// Starts a slapd server for each test, with a rule that maps this process's local socket identity
// to the administrator, and runs the check tool against it with different SASL options. The setup
// builds the identity from the process's own group and user numbers, so the rule and the expected
// user name message agree on any account. Each test begins with the counter of ou=a at 7 where 1
// is true, so a stored value of 1 shows a repair and 7 shows that nothing was written.
class CheckSasl : public ::testing::Test {
protected:
    void SetUp() override {
        qvtest::SlapdOptions o = checkServerOptions(kTree);
        me = "gidNumber=" + std::to_string(getgid()) + "+uidNumber=" + std::to_string(getuid()) +
             ",cn=peercred,cn=external,cn=auth";
        o.globalLines.push_back("authz-regexp \"^gidNumber=" + std::to_string(getgid()) + "\\+uidNumber=" +
                                std::to_string(getuid()) + ",cn=peercred,cn=external,cn=auth$\" \"" + kAdmin + "\"");
        server = std::make_unique<qvtest::SlapdServer>(o);
        std::string why;
        ASSERT_TRUE(server->start(&why)) << why;
    }
    // The caller gives only the mode, bind and server options; the base and the three settings are
    // the same for every run and go at the end.
    Outcome run(std::vector<std::string> args) {
        args.insert(args.end(), {"-b", "o=t"});
        args.insert(args.end(), kSettings.begin(), kSettings.end());
        return runCheck(args);
    }
    std::string me;
    std::unique_ptr<qvtest::SlapdServer> server;
};

TEST_F(CheckSasl, ExternalOverTheLocalSocketRepairsAsTheMappedAdministrator) {
    Outcome fix = run({"--fix", "--settle", "0", "-Y", "EXTERNAL", "-H", server->ldapiUrl()});
    EXPECT_EQ(0, fix.status) << fix.out << fix.err;
    EXPECT_NE(std::string::npos, fix.out.find("repaired ou=a,o=t: stored 7, now 1\n")) << fix.out;
    EXPECT_EQ(std::vector<std::string>{"1"}, storedValues(*server, "ou=a,o=t"));
    // The client tools' messages, as they word them.
    EXPECT_EQ((std::vector<std::string>{"SASL/EXTERNAL authentication started", "SASL username: " + me, "SASL SSF: 0"}),
              lines(fix.err));

    // The counters were mended above, so this plain check exits 0, and -Q must leave stderr empty
    // of the three messages just compared.
    Outcome quiet = run({"-Q", "-Y", "EXTERNAL", "-H", server->ldapiUrl()});
    EXPECT_EQ(0, quiet.status) << quiet.out << quiet.err;
    EXPECT_EQ("", quiet.err);
}

TEST_F(CheckSasl, RefusedBindsAreOneLineAndWriteNothing) {
    const struct {
        const char* name;
        std::vector<std::string> args;
        const char* says;
    } cases[] = {
        {"EXTERNAL without a peer identity", {"-Q", "-Y", "EXTERNAL", "-H", server->url()}, "SASL bind (EXTERNAL)"},
        {"a mechanism the server lacks", {"-Q", "-Y", "NO-SUCH-MECH", "-H", server->ldapiUrl()}, "SASL bind"},
        {"a password mechanism without one",
         {"-Q", "-Y", "PLAIN", "-U", "ada", "-H", server->ldapiUrl()},
         "needs a password"},
        {"bad security properties", {"-Q", "-Y", "EXTERNAL", "-O", "nonsense", "-H", server->ldapiUrl()}, "-O"},
    };
    // One server serves all rows, since a refused bind leaves nothing behind for the next.
    for (const auto& c : cases) {
        std::vector<std::string> args = c.args;
        // --fix makes the test meaningful: a bind that wrongly succeeded would go on to repair
        // ou=a, and the comparison after the loop would notice.
        args.insert(args.begin(), {"--fix", "--settle", "0", "--timeout", "5"});
        Outcome r = run(args);
        EXPECT_EQ(2, r.status) << c.name << "\n" << r.out << r.err;
        // Every row passes -Q, so the progress messages of a SASL bind cannot add to the count.
        ASSERT_EQ(1u, lines(r.err).size()) << c.name << "\n" << r.err;
        EXPECT_EQ(0u, r.err.rfind("branchtally-check: ", 0)) << c.name << "\n" << r.err;
        EXPECT_NE(std::string::npos, r.err.find(c.says)) << c.name << "\n" << r.err;
    }
    EXPECT_EQ(std::vector<std::string>{"7"}, storedValues(*server, "ou=a,o=t"));
}

}  // namespace
