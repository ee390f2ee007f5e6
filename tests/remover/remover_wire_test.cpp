// What a command-line removal sends where: no referral followed, no
// connection made from a mistyped URL. Outcomes are read back from the
// directory, the disk and the servers that must not be reached.
#include "RecordingListener.h"
#include "RegistrationTopology.h"
#include "RemoverRun.h"
#include "tests/support/LdapPeer.h"
#include "tests/support/SlapdSandbox.h"

#include <gtest/gtest.h>

#include <ldap.h>

#include <csignal>
#include <string>
#include <vector>

using removertest::apply;
using removertest::linesStartingWith;
using removertest::newPlace;
using removertest::pathExists;
using removertest::Place;
using removertest::Registration;
using removertest::runRemover;

namespace {

qvtest::SlapdEnvironment* config = qvtest::SlapdEnvironment::add(
    qvtest::SlapdOptions()
        .database("o=QuorvaneRoot")
        .ldif("dn: o=QuorvaneRoot\nobjectClass: top\nobjectClass: organization\no: QuorvaneRoot\n"));

qvtest::SlapdServer& server() { return config->server(); }

}  // namespace

qvtest::SlapdServer& removertest::registrationServer() { return server(); }

namespace {

// A referral object is deleted only when the request says it means the
// object itself (ManageDsaIT); left in place it would show in later cases.
void deleteReferral(const std::string& dn) {
    LDAP* ld = nullptr;
    ASSERT_EQ(ldap_initialize(&ld, server().url().c_str()), LDAP_SUCCESS);
    int v3 = LDAP_VERSION3;
    ldap_set_option(ld, LDAP_OPT_PROTOCOL_VERSION, &v3);
    berval cred{server().rootPassword().size(), const_cast<char*>(server().rootPassword().c_str())};
    EXPECT_EQ(ldap_sasl_bind_s(ld, server().rootDN().c_str(), LDAP_SASL_SIMPLE, &cred, nullptr, nullptr, nullptr),
              LDAP_SUCCESS);
    LDAPControl manage{const_cast<char*>(LDAP_CONTROL_MANAGEDSAIT), {0, nullptr}, 1};
    LDAPControl* controls[] = {&manage, nullptr};
    EXPECT_EQ(ldap_delete_ext_s(ld, dn.c_str(), controls, nullptr), LDAP_SUCCESS) << dn;
    ldap_unbind_ext_s(ld, nullptr, nullptr);
}

}  // namespace

TEST_F(Registration, ReferralsAreNamedAndNotFollowed) {
    // The referral's target accepts any bind and records it.
    qvtest::LdapPeer peer;
    ASSERT_TRUE(peer.start());
    struct Case {
        const char* label;
        bool registered;
        bool cutFirst;  // an earlier run was killed once the SIE was gone
    } cases[] = {{"registered", true, false}, {"not registered", false, false}, {"rerun of a cut run", true, true}};
    for (const auto& c : cases) {
        Place p = newPlace("ref");
        std::string target = peer.url("ou=far,o=QuorvaneRoot");
        apply("dn: ou=far, " + p.domain +
              "\nobjectClass: referral\nobjectClass: extensibleObject\nou: far\nref: " + target + "\n\n");
        if (c.registered)
            removertest::registerInstance(p, "slapd-a", sr_.root());
        sr_.addInstance("slapd-a");
        if (c.cutFirst) {
            removertest::RunOptions cut;
            cut.program = QV_CUT_SHORT_EXE;
            auto first = runRemover({"-f", answers("slapd-a", sr_.root())}, {{"QV_CUT_AT", "sie-removed"}}, cut);
            ASSERT_EQ(first.signal, SIGKILL) << first.out << first.err;
        }
        auto r = remove("slapd-a", sr_.root());
        EXPECT_TRUE(peer.requests().empty()) << c.label << ": the referral was followed";
        EXPECT_NE(r.err.find(target), std::string::npos) << c.label << "\n" << r.err;
        EXPECT_EQ(linesStartingWith(r.out, "VRC_STATUS: "), 1) << c.label << r.out;
        if (c.registered) {
            EXPECT_EQ(r.status, 0) << c.label << "\n" << r.err;
            EXPECT_FALSE(dir_.exists(p.sie(1, "slapd-a"))) << c.label;
            EXPECT_FALSE(dir_.exists(p.isie(1))) << c.label;
            EXPECT_FALSE(pathExists(sr_.instance("slapd-a"))) << c.label;
        } else {
            // the registration might lie behind the reference
            EXPECT_EQ(r.status, 1) << c.label << "\n" << r.err;
            EXPECT_TRUE(pathExists(sr_.instance("slapd-a") + "/db/sub/f")) << c.label;
        }
        ASSERT_EQ(system(("rm -rf '" + sr_.instance("slapd-a") + "'").c_str()), 0);
        deleteReferral("ou=far, " + p.domain);  // the object itself was never touched
    }
}

TEST_F(Registration, MistypedUrlRefusesBeforeAnyConnection) {
    // LDAPHost and LDAPPort name a listener that records what reaches it.
    removertest::RecordingListener relay("127.0.0.1");
    ASSERT_TRUE(relay.ok());
    const char* urls[] = {"ldaps:/127.0.0.1:636/o=QuorvaneRoot", "127.0.0.1:636", "ldaps//127.0.0.1:636/", ""};
    Place p = newPlace("url");
    removertest::registerInstance(p, "slapd-a", sr_.root());
    for (const char* url : urls) {
        sr_.addInstance("slapd-a");
        auto r = remove("slapd-a", sr_.root(),
                        "LDAPHost = 127.0.0.1\nLDAPPort = " + std::to_string(relay.port()) +
                            "\nSuffix = o=QuorvaneRoot\nConfigDirectoryLdapURL = " + url + "\n");
        EXPECT_EQ(r.status, 1) << url << "\n" << r.err;
        EXPECT_EQ(linesStartingWith(r.out, "VRC_STATUS: 1"), 1) << url << r.out;
        EXPECT_NE(r.err.find("ConfigDirectoryLdapURL"), std::string::npos) << url << "\n" << r.err;
        EXPECT_TRUE(pathExists(sr_.instance("slapd-a") + "/db/sub/f")) << url;
        EXPECT_TRUE(dir_.exists(p.sie(1, "slapd-a"))) << url;
    }
    EXPECT_EQ(relay.connections(), 0);
    EXPECT_EQ(relay.bytes(), "");
}
