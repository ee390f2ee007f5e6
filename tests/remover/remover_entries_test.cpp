// Removing an instance's registration, in-process, against a configuration
// directory whose administrator may delete even the root entry: a walk that
// went past its last candidate would show.
#include "remover/InstanceEntries.h"
#include "setup/ldap/Ldap.h"
#include "setup/ldap/LdapEntry.h"
#include "tests/support/SlapdSandbox.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The sandbox setup below spells this DN out again as the database suffix and in the LDIF, so a
// change here has to be made there too.
const char* kRoot = "o=QuorvaneRoot";
const char* kHost = "host1.example.test";

// Registered during static initialization, before the tests run. slapd applies no access control
// to its rootdn, so a removal bound as that DN would really succeed in deleting the root entry
// instead of being refused.
qvtest::SlapdEnvironment* config = qvtest::SlapdEnvironment::add(
    qvtest::SlapdOptions()
        .database("o=QuorvaneRoot")
        .ldif("dn: o=QuorvaneRoot\nobjectClass: top\nobjectClass: organization\no: QuorvaneRoot\n")
        .configLine("rootdn \"cn=Sandbox Admin\""));

qvtest::SlapdServer& server() { return config->server(); }
std::string port() { return std::to_string(server().port()); }

struct Outcome {
    int rc;
    std::string err;
};

// Runs the removal with fixed host, administrator DN and directory root, and hands back its result
// with the exact text it printed on standard error. The port is passed as text so that a case can
// also try an empty one.
Outcome removeEntries(const std::string& id, const std::string& root, const std::string& password,
                      const std::string& portText) {
    // GoogleTest allows one stderr capture at a time: it has to start before the call and be ended
    // by GetCapturedStderr, so no return may come between the two.
    testing::internal::CaptureStderr();
    int rc = removeInstanceLDAPEntries("127.0.0.1", portText.c_str(), kRoot, server().rootDN().c_str(),
                                       password.c_str(), id.c_str(), kHost, root.c_str());
    return {rc, testing::internal::GetCapturedStderr()};
}

// Asks over a new connection each time, independent of the one the removal used. A failed
// connection gives false just like a missing entry; the tests' checks that the root or the domain
// still exists tell the two apart.
bool entryExists(const std::string& dn) {
    LdapError err;
    Ldap ldap(err, server().url(kRoot).c_str(), server().rootDN().c_str(), server().rootPassword().c_str(), nullptr,
              nullptr);
    if (!err.ok())
        return false;
    LdapEntry e(&ldap);
    return e.exists(dn.c_str());
}

// Writes the ISIE, the SIE below it and cn=configuration below that, parents first because an add
// needs its parent to exist. The third entry keeps the SIE from being a leaf, and LDAP's plain
// delete takes leaves only, so the removal has to clear what is below it first.
std::string sieLdif(const std::string& isie, const std::string& id, const std::string& root) {
    std::string sie = "cn=" + id + ", " + isie;
    return "dn: " + isie + "\nobjectClass: qvApplication\ncn: Directory Server\nuniqueMember: " + sie +
           "\nqvInstalledLocation: " + root + "\n\ndn: " + sie + "\nobjectClass: quorvaneServer\ncn: " + id +
           "\nserverHostName: " + kHost + "\nserverRoot: " + root + "\n\ndn: cn=configuration, " + sie +
           "\nobjectClass: qvResourceRef\ncn: configuration\n\n";
}

// The assertion returns from this helper only: the calling test goes on, with the failure and the
// server's output recorded.
void apply(const std::string& ldif) {
    std::string out;
    ASSERT_EQ(server().apply(ldif, &out), 0) << out;
}

}  // namespace

// Registers a product directly under the root, so the ISIE's parent is the root itself. Once the
// ISIE is gone there is no emptied ancestor left that may be deleted.
TEST(InstanceEntries, ProductBelowTheRootGoesAndTheRootStays) {
    {  // nothing else below the root, so the root itself would be deletable
        LdapError err;
        Ldap ldap(err, server().url(kRoot).c_str(), server().rootDN().c_str(), server().rootPassword().c_str(), nullptr,
                  nullptr);
        ASSERT_TRUE(err.ok());
        LdapEntry below(&ldap);
        std::vector<std::string> children;
        // The DNs are collected first and deleted in a second loop, so that no entry vanishes
        // under a search still being stepped through.
        for (LdapError e = below.retrieve("(objectclass=*)", 1, kRoot); e.ok(); e = below.next())
            children.push_back(below.entryDN());
        for (const auto& dn : children)
            ASSERT_TRUE(below.dropAll(dn.c_str()).ok()) << dn;
    }
    std::string isie = std::string("cn=Directory Server, ") + kRoot;
    apply(sieLdif(isie, "slapd-top", "/srv/top"));
    Outcome o = removeEntries("slapd-top", "/srv/top", server().rootPassword(), port());
    EXPECT_EQ(o.rc, 0);
    EXPECT_EQ(o.err, "");
    EXPECT_FALSE(entryExists("cn=slapd-top, " + isie));
    EXPECT_FALSE(entryExists(isie));
    EXPECT_TRUE(entryExists(kRoot));
}

// Each case registers its own domain, instance id and server root, so the entries a refused case
// leaves behind do not match the filters of the next one.
TEST(InstanceEntries, ResultOfEachOutcome) {
    struct Case {
        const char* label;
        std::string registeredRoot;  // the ISIE's installed location ("" : the same root)
        std::string askedId;         // "" : the registered one
        std::string password;        // "" : the administrator's
        std::string portText;        // "@" : the server's
        int rc;
        std::string err;  // "@" stands for the port, "#" for the SIE DN as the server gives it
        // Covers more than the SIE: the checks below expect the SIE, ISIE, group and host entries
        // to be all gone or all still there.
        bool sieGone;
    } cases[] = {
        {"removed", "", "", "", "@", 0, "", true},
        {"wrong password", "", "", "not-it", "@", 1,
         "Error: could not connect to the configuration directory ldap://127.0.0.1:@/o=QuorvaneRoot: error = 146\n",
         false},
        {"empty port", "", "", "", "", 1,
         "Error: could not connect to the configuration directory ldap://127.0.0.1:/o=QuorvaneRoot: error = 145\n",
         false},
        {"no such instance", "", "slapd-none", "", "@", 1,
         std::string("Error: could not read the SIE entry using filter (&(serverhostname=") + kHost +
             ")(cn=slapd-none)(serverroot=/srv/r4)): error = 153\n",
         false},
        {"product installed elsewhere", "/srv/other", "", "", "@", 1,
         "Error: could not read the ISIE entry using filter (&(objectclass=qvApplication)(uniquemember=#)"
         "(qvinstalledlocation=/srv/r5)): error = 153\n",
         false},
    };
    // Counts from 1 in table order. The expected texts of the last two cases spell out /srv/r4 and
    // /srv/r5, so a case inserted or moved above them makes those strings wrong.
    int n = 0;
    for (const auto& c : cases) {
        ++n;
        std::string id = "slapd-" + std::to_string(n), root = "/srv/r" + std::to_string(n);
        std::string domain = "ou=d" + std::to_string(n) + ", " + kRoot;
        std::string host = std::string("cn=") + kHost + ", " + domain, group = "cn=Server Group, " + host;
        std::string isie = "cn=Directory Server, " + group, sie = "cn=" + id + ", " + isie;
        apply("dn: " + domain + "\nobjectClass: qvAdminDomain\nou: d" + std::to_string(n) +
              "\n\ndn: ou=Global Preferences, " + domain +
              "\nobjectClass: organizationalUnit\nou: Global Preferences\n\n"
              "dn: " +
              host + "\nobjectClass: qvHost\ncn: " + kHost + "\n\ndn: " + group +
              "\nobjectClass: qvAdminGroup\ncn: Server Group\n\n" +
              sieLdif(isie, id, c.registeredRoot.empty() ? root : c.registeredRoot));
        // sieLdif gives both entries the same root, so this makes them differ. In the fifth case
        // the ISIE says /srv/other and the SIE /srv/r5: the SIE is found, and the ISIE search for
        // /srv/r5 is the one that fails.
        if (!c.registeredRoot.empty())  // the SIE keeps the asked-for root
            apply("dn: " + sie + "\nchangetype: modify\nreplace: serverRoot\nserverRoot: " + root + "\n");

        Outcome o = removeEntries(c.askedId.empty() ? id : c.askedId, root,
                                  c.password.empty() ? server().rootPassword() : c.password,
                                  c.portText == "@" ? port() : c.portText);
        std::string err = c.err, serverSie = sie;
        // The server's form of the DN has no space after a comma. Each pass drops one, turning
        // "cn=slapd-5, cn=Directory Server, ..." into "cn=slapd-5,cn=Directory Server,..."; the
        // space inside "Directory Server" follows no comma and stays.
        for (size_t at; (at = serverSie.find(", ")) != std::string::npos;)
            serverSie.erase(at + 1, 1);
        // Replacing the first mark is enough, as no expected text holds "@" or "#" twice.
        if (size_t at = err.find('@'); at != std::string::npos)
            err.replace(at, 1, port());
        if (size_t at = err.find('#'); at != std::string::npos)
            err.replace(at, 1, serverSie);
        EXPECT_EQ(o.rc, c.rc) << c.label;
        EXPECT_EQ(o.err, err) << c.label;
        EXPECT_EQ(entryExists(sie), !c.sieGone) << c.label;
        EXPECT_EQ(entryExists(isie), !c.sieGone) << c.label;
        // emptied ancestors go with the product; the domain keeps its preferences
        EXPECT_EQ(entryExists(group), !c.sieGone) << c.label;
        EXPECT_EQ(entryExists(host), !c.sieGone) << c.label;
        EXPECT_TRUE(entryExists(domain)) << c.label;
    }
}
