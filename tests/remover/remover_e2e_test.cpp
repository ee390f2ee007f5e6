// Command-line removals against a real configuration directory, with the
// instance itself running as a second slapd from its place in the server root.
#include "RemoverRun.h"
#include "tests/support/SlapdSandbox.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <ldap.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

using removertest::pathExists;
using removertest::runRemover;
using removertest::ServerRoot;

namespace {

// One instance's SIE that nobody may delete, for the failure paths.
const char* kLockedSie =
    "cn=slapd-locked,cn=Directory Server,cn=Server Group,cn=host1.example.test,ou=locked.test,o=QuorvaneRoot";

// Registered during static initialisation, before main runs. The access rule names the subtree of
// one SIE, so refused deletions stay confined to the test that registers that SIE.
qvtest::SlapdEnvironment* config = qvtest::SlapdEnvironment::add(
    qvtest::SlapdOptions()
        .database("o=QuorvaneRoot")
        .ldif("dn: o=QuorvaneRoot\nobjectClass: top\nobjectClass: organization\no: QuorvaneRoot\n")
        .configLine(std::string("access to dn.subtree=\"") + kLockedSie +
                    "\" by * =arscxd"));  // add and read, no delete

// This name goes into serverHostName of the SIE and into FullMachineName of the answer file. The
// remover searches with the latter, so the two must be equal for the SIE to be found.
const char* kHost = "host1.example.test";

// Whether an entry exists, read anonymously.
bool entryExists(const std::string& dn) {
    // Opens a connection of its own for each question, so the answer shows what the server holds
    // at that moment. A failed connection or search gives false, just as a missing entry does.
    LDAP* ld = nullptr;
    if (ldap_initialize(&ld, config->server().url().c_str()) != LDAP_SUCCESS)
        return false;
    int v3 = LDAP_VERSION3;
    ldap_set_option(ld, LDAP_OPT_PROTOCOL_VERSION, &v3);
    LDAPMessage* res = nullptr;
    // Base scope asks for this one entry and nothing below it, so a found entry counts exactly 1.
    int rc = ldap_search_ext_s(ld, dn.c_str(), LDAP_SCOPE_BASE, "(objectclass=*)", nullptr, 0, nullptr, nullptr,
                               nullptr, 0, &res);
    bool found = rc == LDAP_SUCCESS && ldap_count_entries(ld, res) == 1;
    // Tested apart from rc, because libldap can hand back a result message along with an error,
    // and that has to be freed as well.
    if (res)
        ldap_msgfree(res);
    ldap_unbind_ext_s(ld, nullptr, nullptr);
    return found;
}

// One administration domain per test keeps the tests apart on one server.
struct Topology {
    // The DNs of one registration from the top down; each lies directly below the one before it,
    // and sieConfig is a child of the SIE. The sibling DNs stay empty unless a sibling is asked
    // for.
    std::string domain, host, group, isie, sie, sieConfig;
    std::string otherHost, otherGroup, otherIsie, otherSie;  // two products on another host,
    std::string adminIsie, adminSie;                         // each in a group of its own
    std::string siblingIsie, siblingSie;                     // a second product in the instance's group
};

// The remover looks for an SIE by cn, serverHostName and serverRoot together, so all three must
// match the answer file. The blank line at the end closes the LDIF record, so entries can simply
// be joined.
std::string sieEntry(const std::string& dn, const std::string& cn, const std::string& host, const std::string& root) {
    return "dn: " + dn + "\nobjectClass: quorvaneServer\ncn: " + cn + "\nserverHostName: " + host +
           "\nserverRoot: " + root + "\n\n";
}
// An ISIE is found by the SIE it lists in uniqueMember and by qvInstalledLocation. Changing either
// in a test makes the search miss it.
std::string isieEntry(const std::string& dn, const std::string& cn, const std::string& member,
                      const std::string& root) {
    return "dn: " + dn + "\nobjectClass: qvApplication\ncn: " + cn + "\nuniqueMember: " + member +
           "\nqvInstalledLocation: " + root + "\n\n";
}

// Builds the DNs, loads the entries into the running server and returns the DNs. With "full" and
// "slapd-a" the SIE becomes "cn=slapd-a, cn=Directory Server, cn=Server Group,
// cn=host1.example.test, ou=full.test, o=QuorvaneRoot". The products on the second host share the
// server root and must outlive the removal, and one of their groups is also called Server Group,
// so a group picked by its cn alone would show up as a wrong deletion.
Topology makeTopology(const std::string& name, const std::string& id, const std::string& root, bool sibling) {
    Topology t;
    t.domain = "ou=" + name + ".test, o=QuorvaneRoot";
    t.host = std::string("cn=") + kHost + ", " + t.domain;
    t.group = "cn=Server Group, " + t.host;
    t.isie = "cn=Directory Server, " + t.group;
    t.sie = "cn=" + id + ", " + t.isie;
    t.sieConfig = "cn=configuration, " + t.sie;
    t.otherHost = "cn=host2.example.test, " + t.domain;
    t.otherGroup = "cn=Server Group 2, " + t.otherHost;
    t.otherIsie = "cn=Messaging Server, " + t.otherGroup;
    t.otherSie = "cn=msg-a, " + t.otherIsie;
    t.adminIsie = "cn=Administration Server, cn=Server Group, " + t.otherHost;
    t.adminSie = "cn=admin-serv, " + t.adminIsie;
    // Parents come before their children, because an LDAP server refuses to add an entry whose
    // parent does not exist.
    std::string ldif = "dn: " + t.domain + "\nobjectClass: qvAdminDomain\nou: " + name + ".test\n\n" +
                       "dn: ou=Global Preferences, " + t.domain +
                       "\nobjectClass: organizationalUnit\nou: Global Preferences\n\n" + "dn: " + t.host +
                       "\nobjectClass: qvHost\ncn: " + kHost + "\n\n" + "dn: " + t.group +
                       "\nobjectClass: qvAdminGroup\ncn: Server Group\n\n" +
                       isieEntry(t.isie, "Directory Server", t.sie, root) + sieEntry(t.sie, id, kHost, root) +
                       "dn: " + t.sieConfig + "\nobjectClass: qvResourceRef\ncn: configuration\n\n" +
                       "dn: " + t.otherHost + "\nobjectClass: qvHost\ncn: host2.example.test\n\n" +
                       "dn: " + t.otherGroup + "\nobjectClass: qvAdminGroup\ncn: Server Group 2\n\n" +
                       isieEntry(t.otherIsie, "Messaging Server", t.otherSie, root) +
                       sieEntry(t.otherSie, "msg-a", "host2.example.test", root) + "dn: cn=Server Group, " +
                       t.otherHost + "\nobjectClass: qvAdminGroup\ncn: Server Group\n\n" +
                       isieEntry(t.adminIsie, "Administration Server", t.adminSie, root) +
                       sieEntry(t.adminSie, "admin-serv", "host2.example.test", root);
    // The sibling lies in the same server group, so that group is not empty once the instance's
    // own entries are gone.
    if (sibling) {
        t.siblingIsie = "cn=Proxy Server, " + t.group;
        t.siblingSie = "cn=proxy-a, " + t.siblingIsie;
        ldif += isieEntry(t.siblingIsie, "Proxy Server", t.siblingSie, root) +
                sieEntry(t.siblingSie, "proxy-a", kHost, root);
    }
    std::string out;
    int rc = config->server().apply(ldif, &out);
    // EXPECT and not ASSERT, since ASSERT can only be used in functions that return void. A failed
    // load is reported and the test runs on.
    EXPECT_EQ(rc, 0) << out;
    return t;
}

// A DN as the server hands it back: no blank after the commas.
std::string serverForm(std::string dn) {
    // "cn=a, ou=b" becomes "cn=a,ou=b": the comma stays and the blank after it goes. Searching
    // again from the start also takes care of several blanks in a row.
    for (size_t at; (at = dn.find(", ")) != std::string::npos;)
        dn.erase(at + 1, 1);
    return dn;
}

// This and the next three are functions and not constants, so the server is asked when a test runs
// and not during static initialisation, when it has only been registered.
std::string port() { return std::to_string(config->server().port()); }
std::string url() { return config->server().url("o=QuorvaneRoot"); }
std::string admin() { return config->server().rootDN(); }
std::string password() { return config->server().rootPassword(); }

// Joins the keys that name the instance with those that name the configuration directory. The
// connection text must consist of whole lines, each ended by a newline; section decides whether
// the keys stand below [uninstall] or at the top level.
std::string answers(const std::string& id, const std::string& root, const std::string& connection,
                    bool section = true) {
    return std::string(section ? "[uninstall]\n" : "") + "ServerIdentifier = " + id + "\nServerRoot = " + root +
           "\nFullMachineName = " + kHost + "\n" + connection;
}
// The connection given by separate host, port and suffix keys, with the administrator that the
// test server accepts.
std::string byKeys() {
    return "LDAPHost = 127.0.0.1\nLDAPPort = " + port() +
           "\nSuffix = o=QuorvaneRoot\nConfigDirectoryAdminID = " + admin() +
           "\nConfigDirectoryAdminPwd = " + password() + "\n";
}

// Gives each test a server root of its own and remembers the instances started in it, so that no
// slapd outlives its test.
class Removal : public ::testing::Test {
protected:
    // Runs after a failed ASSERT too, and before sr_ is destroyed, so the server root still exists
    // for the script. Instances that a test has removed are in the list as well, some of them more
    // than once, so the script's stop has to succeed for an instance that is gone.
    void TearDown() override {
        for (const auto& id : started_) {
            std::string stop = instanceScript() + " stop '" + sr_.root() + "' '" + id + "' >/dev/null 2>&1";
            if (system(stop.c_str()) != 0)
                ADD_FAILURE() << stop;
        }
    }
    static std::string instanceScript() { return std::string(QV_SOURCE_DIR) + "/tests/remover/instance-slapd.sh"; }
    // The instance as a real slapd running from ROOT/id; its pid.
    pid_t startInstance(const std::string& id) {
        // Starts the instance through the script and waits in pclose until the script has ended;
        // only then is the pid file read. The script must print at least one line and exit with 0
        // to count as a success.
        std::string cmd = instanceScript() + " start '" + sr_.root() + "' '" + id + "'";
        FILE* p = popen(cmd.c_str(), "r");
        char buf[256] = {0};
        bool got = p && fgets(buf, sizeof buf, p);
        int rc = p ? pclose(p) : -1;
        EXPECT_TRUE(got && rc == 0) << cmd;
        // Noted even when the start failed, so that TearDown stops whatever may have come up.
        started_.push_back(id);
        // A pid file without a number gives 0 through atol. processRuns refuses pids up to 1, so
        // the check that follows in the tests catches this.
        return static_cast<pid_t>(atol(removertest::readFile(sr_.instance(id) + "/logs/pid").c_str()));
    }
    std::string answerFile(const std::string& text) {
        std::string path = sr_.base() + "/answer.inf";
        std::ofstream(path) << text;
        return path;
    }
    ServerRoot sr_;
    std::vector<std::string> started_;
};

// The daemonised instance is not our child: a zombie of it counts as ended.
bool processRuns(pid_t pid) { return pid > 1 && qvtest::processRuns(pid); }

}  // namespace

// The whole path against a real directory and a real slapd: registration, process and files all
// go, and the neighbours in the directory and in the server root stay.
TEST_F(Removal, RemovesRegistrationProcessAndFiles) {
    Topology t = makeTopology("full", "slapd-a", sr_.root(), false);
    pid_t server = startInstance("slapd-a");
    sr_.addInstance("slapd-b");
    ASSERT_TRUE(processRuns(server));
    // Checked beforehand, so that the later absence is the work of the run and not of a
    // registration that was never loaded.
    ASSERT_TRUE(entryExists(t.sieConfig));

    auto r = runRemover({"-f", answerFile(answers("slapd-a", sr_.root(), byKeys()))}, {});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Server slapd-a was successfully removed\nVRC_STATUS: 0\n");
    EXPECT_EQ(r.err, "");
    // The group and the host entry go as well, because removing the ISIE leaves the group empty
    // and removing the group leaves the host empty. The domain still has other entries below it
    // and stays.
    for (const auto& gone : {t.sieConfig, t.sie, t.isie, t.group, t.host})
        EXPECT_FALSE(entryExists(gone)) << gone;
    for (const auto& kept : {t.domain, "ou=Global Preferences, " + t.domain, t.otherGroup, t.otherIsie, t.otherSie,
                             t.otherHost, t.adminIsie, t.adminSie, std::string("o=QuorvaneRoot")})
        EXPECT_TRUE(entryExists(kept)) << kept;
    EXPECT_FALSE(processRuns(server));
    EXPECT_FALSE(pathExists(sr_.instance("slapd-a")));
    EXPECT_TRUE(pathExists(sr_.instance("slapd-b") + "/config"));
    EXPECT_TRUE(pathExists(sr_.base() + "/beside"));
}

// Climbing stops at the first parent that still has children. The proxy server keeps the group
// filled, so the group and with it the host entry stay, while the SIE and the ISIE go.
TEST_F(Removal, SecondProductKeepsTheServerGroup) {
    Topology t = makeTopology("sibling", "slapd-a", sr_.root(), true);
    sr_.addInstance("slapd-a");
    auto r = runRemover({"-f", answerFile(answers("slapd-a", sr_.root(), byKeys()))}, {});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_FALSE(entryExists(t.sie));
    EXPECT_FALSE(entryExists(t.isie));
    for (const auto& kept : {t.group, t.host, t.siblingIsie, t.siblingSie})
        EXPECT_TRUE(entryExists(kept)) << kept;
    EXPECT_FALSE(pathExists(sr_.instance("slapd-a")));
}

// Each case describes the same directory in another way. Those that reach it as the administrator
// must remove everything, and those that do not must leave the registration, the process and the
// files as they were.
TEST_F(Removal, WaysOfNamingTheConfigurationDirectory) {
    const std::string stays = "Error: the registration of slapd-a stays in the configuration directory (it could "
                              "not be reached as the administrator); nothing was stopped or removed\n";
    struct Case {
        const char* label;
        std::function<std::string()> connection;
        bool section;
        // An "@" in the text stands for the port of the test server.
        std::string err;  // "" : removed
    } cases[] = {
        {"top level, no uninstall section", byKeys, false, ""},
        {"only the URL",
         [] {
             return "ConfigDirectoryLdapURL = " + url() + "\nConfigDirectoryAdminID = " + admin() +
                    "\nConfigDirectoryAdminPwd = " + password() + "\n";
         },
         true, ""},
        {"LDAPPort wins over the URL's port",
         [] {
             // The URL points to port 1, where the connection would fail, so success proves that
             // LDAPPort was used with the host of the URL.
             return "LDAPPort = " + port() +
                    "\nConfigDirectoryLdapURL = ldap://127.0.0.1:1/o=QuorvaneRoot\n"
                    "ConfigDirectoryAdminID = " +
                    admin() + "\nConfigDirectoryAdminPwd = " + password() + "\n";
         },
         true, ""},
        {"a port of nineteen characters",
         [] {
             // Leading zeros fill the value up to the longest length accepted: a port of 5 digits
             // gets 14 zeros. One character more is refused for its length.
             return "LDAPHost = 127.0.0.1\nLDAPPort = " + std::string(19 - port().size(), '0') + port() +
                    "\nSuffix = o=QuorvaneRoot\nConfigDirectoryAdminID = " + admin() +
                    "\nConfigDirectoryAdminPwd = " + password() + "\n";
         },
         true, ""},
        {"a wrong LDAPPort wins over the URL",
         [] {
             // The reverse of the case above: the URL is right, but LDAPPort = 1 takes its place
             // and the run fails. There is no second try with the URL's own port.
             return "LDAPPort = 1\nConfigDirectoryLdapURL = " + url() + "\nConfigDirectoryAdminID = " + admin() +
                    "\nConfigDirectoryAdminPwd = " + password() + "\n";
         },
         true,
         "Error: could not connect to the configuration directory ldap://127.0.0.1:1/o=QuorvaneRoot: error = 151\n" +
             stays},
        {"wrong password",
         [] {
             // The server is reached but refuses the login, which has a code of its own, 146
             // instead of 151. The outcome for the instance is the same.
             return "LDAPHost = 127.0.0.1\nLDAPPort = " + port() +
                    "\nSuffix = o=QuorvaneRoot\n"
                    "ConfigDirectoryAdminID = " +
                    admin() + "\nConfigDirectoryAdminPwd = not-the-password\n";
         },
         true,
         "Error: could not connect to the configuration directory ldap://127.0.0.1:@/o=QuorvaneRoot: error = 146\n" +
             stays},
        {"no port anywhere",
         [] {
             // Neither the URL nor LDAPPort gives a port. None is assumed: the message shows the
             // empty place after the colon.
             return "ConfigDirectoryLdapURL = ldap://127.0.0.1/o=QuorvaneRoot\nConfigDirectoryAdminID = " + admin() +
                    "\nConfigDirectoryAdminPwd = " + password() + "\n";
         },
         true,
         "Error: could not connect to the configuration directory ldap://127.0.0.1:/o=QuorvaneRoot: error = 145\n" +
             stays},
    };
    int n = 0;
    for (const auto& c : cases) {
        // Every case has its own domain but the same identifier, host and server root, and these
        // are what the SIE search goes by. Only one such registration may exist at a time.
        Topology t = makeTopology("naming" + std::to_string(n++), "slapd-a", sr_.root(), false);
        sr_.addInstance("slapd-a");
        pid_t server = sr_.run("slapd-a");
        auto r = runRemover({"-f", answerFile(answers("slapd-a", sr_.root(), c.connection(), c.section))}, {});
        std::string err = c.err;
        if (size_t at = err.find('@'); at != std::string::npos)
            err.replace(at, 1, port());
        // Compared as a whole, so a successful removal has to be silent on standard error.
        EXPECT_EQ(r.err, err) << c.label;
        EXPECT_EQ(r.err.find("not-the-password"), std::string::npos) << c.label;
        if (c.err.empty()) {
            EXPECT_EQ(r.status, 0) << c.label;
            EXPECT_EQ(r.out, "Server slapd-a was successfully removed\nVRC_STATUS: 0\n") << c.label;
            EXPECT_FALSE(entryExists(t.sie)) << c.label;
            EXPECT_FALSE(entryExists(t.isie)) << c.label;
            EXPECT_FALSE(pathExists(sr_.instance("slapd-a"))) << c.label;
            EXPECT_FALSE(sr_.alive(server)) << c.label;
            continue;
        }
        // the registration could not be removed: neither are the process and the files
        EXPECT_EQ(r.status, 1) << c.label;
        EXPECT_EQ(removertest::linesStartingWith(r.out, "VRC_STATUS: 1"), 1) << c.label;
        EXPECT_TRUE(entryExists(t.sie)) << c.label;
        EXPECT_TRUE(entryExists(t.isie)) << c.label;
        EXPECT_TRUE(pathExists(sr_.instance("slapd-a") + "/db/sub/f")) << c.label;
        EXPECT_TRUE(sr_.alive(server)) << c.label;
        // every case registers the same instance; a left-over SIE would be found by the next one
        EXPECT_EQ(config->server().apply("dn: " + t.sieConfig + "\nchangetype: delete\n\ndn: " + t.sie +
                                         "\nchangetype: delete\n"),
                  0);
    }
}

// The instance has files but no SIE. The failed search is reported, yet the files still go and the
// status is 0. The ISIE that is present lists slapd-a and not slapd-z, so it has to stay with the
// entries around it.
TEST_F(Removal, MissingSieDeletesNoEntries) {
    Topology t = makeTopology("nosie", "slapd-a", sr_.root(), false);
    sr_.addInstance("slapd-z");
    auto r = runRemover({"-f", answerFile(answers("slapd-z", sr_.root(), byKeys()))}, {});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, std::string("Error: could not read the SIE entry using filter (&(serverhostname=") + kHost +
                         ")(cn=slapd-z)(serverroot=" + sr_.root() + ")): error = 153\n");
    for (const auto& kept : {t.sie, t.sieConfig, t.isie, t.group, t.host})
        EXPECT_TRUE(entryExists(kept)) << kept;
    EXPECT_FALSE(pathExists(sr_.instance("slapd-z")));
}

// Parentheses, the backslash and the star have a meaning in LDAP filters. Unescaped, the server
// root would break the filter or turn it into a pattern.
TEST_F(Removal, ServerRootWithFilterCharactersIsEscaped) {
    // The C++ literal doubles the backslash; the directory name ends in \y*. The decoy's root ends
    // in \yz, which the star would match.
    std::string root = sr_.base() + "/srv (x)\\y*";
    // Made by hand, since addInstance works in the fixture's own server root and not in this one.
    ASSERT_EQ(system(("mkdir -p '" + root + "/slapd-a/db'").c_str()), 0);
    // a second registration that an unescaped "*" would match too
    Topology decoy = makeTopology("decoy", "slapd-a", sr_.base() + "/srv (x)\\yz", false);
    Topology t = makeTopology("escaped", "slapd-a", root, false);
    // Both registrations share the identifier and the host and differ in the server root alone, so
    // an exact match on the root is what keeps the decoy.
    auto r = runRemover({"-f", answerFile(answers("slapd-a", root, byKeys()))}, {});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_FALSE(entryExists(t.sie));
    EXPECT_FALSE(entryExists(t.isie));
    EXPECT_TRUE(entryExists(decoy.sie));
    EXPECT_TRUE(entryExists(decoy.isie));
    EXPECT_FALSE(pathExists(root + "/slapd-a"));
}

TEST_F(Removal, RefusedDeletionsKeepTheProcessAndTheFiles) {
    // These two names make the DN of the SIE equal to kLockedSie, which the access rule covers.
    // Changing either name without the constant would let the deletion through.
    Topology t = makeTopology("locked", "slapd-locked", sr_.root(), false);
    sr_.addInstance("slapd-locked");
    pid_t server = sr_.run("slapd-locked");
    auto r = runRemover({"-f", answerFile(answers("slapd-locked", sr_.root(), byKeys()))}, {});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "VRC_ErrInfo: the registration of slapd-locked stays in the configuration directory in part\n"
                     "VRC_STATUS: 1\n");
    // the SIE cannot go, so the ISIE above it is not touched (DNs as the server writes them)
    std::string sie = kLockedSie;
    // The full text fixes the order of events: the deletion is refused, the entry is found to be
    // still there, and only then does the run give up, before it touches the process or the files.
    EXPECT_EQ(r.err, "Error: could not remove SIE entry " + sie + ": error = 50\nError: the entry " + sie +
                         " is still in the configuration directory\nError: the registration of slapd-locked stays in "
                         "the configuration directory in part; the process and the files of slapd-locked are left in "
                         "place\n");
    // The configuration entry below the SIE is covered by the same rule, so it is still there too.
    for (const auto& kept : {t.sie, t.sieConfig, t.isie, t.group, t.host})
        EXPECT_TRUE(entryExists(kept)) << kept;
    EXPECT_TRUE(pathExists(sr_.instance("slapd-locked") + "/db/sub/f"));
    EXPECT_TRUE(sr_.alive(server));
}

// The keys for the directory are complete and only the host name is missing. Searching without it
// would find no SIE, and an instance without an SIE loses its files with status 0, as in
// MissingSieDeletesNoEntries. The refusal has to come before that.
TEST_F(Removal, MissingHostNameFindsNoSieAndIsRefused) {
    Topology t = makeTopology("nohostname", "slapd-a", sr_.root(), false);
    sr_.addInstance("slapd-a");
    std::string text = "[uninstall]\nServerIdentifier = slapd-a\nServerRoot = " + sr_.root() + "\n" + byKeys();
    auto r = runRemover({"-f", answerFile(text)}, {});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("has no FullMachineName"), std::string::npos) << r.err;
    for (const auto& kept : {t.sie, t.isie, t.group, t.host})
        EXPECT_TRUE(entryExists(kept)) << kept;
    EXPECT_TRUE(pathExists(sr_.instance("slapd-a") + "/db/sub/f"));
}

TEST_F(Removal, ProductInstalledElsewhereKeepsEverything) {
    // The ISIE that lists the SIE names another server root: it is not found,
    // and nothing is deleted, the SIE, the process and the files included.
    Topology t = makeTopology("noisie", "slapd-a", sr_.root(), false);
    // Only the ISIE is changed; the SIE still matches the answer file. The search therefore gets
    // past the SIE and fails at the second step.
    ASSERT_EQ(config->server().apply("dn: " + t.isie +
                                     "\nchangetype: modify\nreplace: qvInstalledLocation\n"
                                     "qvInstalledLocation: /elsewhere\n"),
              0);
    sr_.addInstance("slapd-a");
    pid_t server = sr_.run("slapd-a");
    auto r = runRemover({"-f", answerFile(answers("slapd-a", sr_.root(), byKeys()))}, {});
    // A missing ISIE is treated more strictly than a missing SIE: with the SIE still registered,
    // the run ends with 1 and leaves the files.
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "VRC_ErrInfo: the registration of slapd-a stays in the configuration directory\nVRC_STATUS: 1\n");
    // The filter holds the SIE's DN as the server returned it, without blanks after the commas,
    // hence serverForm.
    EXPECT_EQ(r.err, "Error: could not read the ISIE entry using filter (&(objectclass=qvApplication)(uniquemember=" +
                         serverForm(t.sie) + ")(qvinstalledlocation=" + sr_.root() +
                         ")): error = 153\nError: the registration of slapd-a stays in the configuration directory; "
                         "nothing was stopped or removed\n");
    for (const auto& kept : {t.sie, t.sieConfig, t.isie, t.group, t.host})
        EXPECT_TRUE(entryExists(kept)) << kept;
    EXPECT_TRUE(pathExists(sr_.instance("slapd-a") + "/db/sub/f"));
    EXPECT_TRUE(sr_.alive(server));
}

TEST_F(Removal, ValuesThatSurviveTheTripThroughTheEnvironment) {
    // "&" and "%2B" would be decoded into another name on the way through
    // QUERY_STRING; 511 characters of "WARBLET_ROOT=" and the root fit exactly.
    std::string longRoot = sr_.root();
    // "WARBLET_ROOT=" takes 13 of the 511 characters, which leaves 498 for the path. A slash is
    // added whenever the length is a multiple of 200, such as after 200 and 400 characters, so no
    // added part of the path exceeds the 255 characters a file name may have.
    while (longRoot.size() < 511 - 13)
        longRoot += (longRoot.size() % 200 == 0) ? '/' : 'r';
    // Also fails when the sandbox path was too long to begin with, in which case the loop added
    // nothing.
    ASSERT_EQ(("WARBLET_ROOT=" + longRoot).size(), 511u);
    struct Case {
        std::string id, root;
    } cases[] = {{"a&b%2B", sr_.root()}, {"slapd-a", longRoot}};
    int n = 0;
    for (const auto& c : cases) {
        Topology t = makeTopology("trip" + std::to_string(n++), c.id, c.root, false);
        // The single quotes keep the shell from acting on the "&" in the identifier. The directory
        // "a b" is a neighbour that has to survive.
        ASSERT_EQ(system(("mkdir -p '" + c.root + "/" + c.id + "/x' '" + c.root + "/a b'").c_str()), 0);
        auto r = runRemover({"-f", answerFile(answers(c.id, c.root, byKeys()))}, {});
        EXPECT_EQ(r.status, 0) << c.id << r.err;
        // The message must show the identifier unchanged, with neither the "&" cutting it short
        // nor the "%2B" turned into "+".
        EXPECT_EQ(r.out, "Server " + c.id + " was successfully removed\nVRC_STATUS: 0\n");
        EXPECT_FALSE(entryExists(t.sie)) << c.id;
        EXPECT_FALSE(pathExists(c.root + "/" + c.id)) << c.id;
        EXPECT_TRUE(pathExists(c.root + "/a b")) << c.id;
    }
}

TEST_F(Removal, RemovedInstanceIsRemovedAgain) {
    // Nothing registered and no directory: what was to go is gone already.
    Topology t = makeTopology("again", "slapd-a", sr_.root(), false);
    sr_.addInstance("slapd-a");
    std::string file = answerFile(answers("slapd-a", sr_.root(), byKeys()));
    auto first = runRemover({"-f", file}, {});
    ASSERT_EQ(first.status, 0) << first.err;
    // The same answer file again, now with neither an SIE nor a directory to find. Repeating a
    // removal has to be harmless and report the same success.
    auto again = runRemover({"-f", file}, {});
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(again.out, "Server slapd-a was successfully removed\nVRC_STATUS: 0\n");
    EXPECT_TRUE(entryExists(t.domain));
}

TEST_F(Removal, CutShortAnywhereAndRerunEndsRemoved) {
    // The run is killed with SIGKILL at each point, then run again in full:
    // the end state must be the one a single run leaves.
    struct Case {
        const char* at;
        // The occurrence of the step at which the program signals itself; the count matters for
        // steps that happen several times, such as listing directories.
        int count;
    } cases[] = {
        {"sie-removed", 1},     // the SIE is gone, the ISIE not yet
        {"isie-removed", 1},    // the ISIE is gone, the emptied server group not yet
        {"parent-removed", 1},  // the server group is gone, the host entry not yet
        {"stopping", 1},        // SIGTERM sent, the instance is on its way down
        {"tree", 1},            // the instance directory listed, nothing of it removed
        {"tree", 3},            // in the middle of the tree
    };
    int n = 0;
    for (const auto& c : cases) {
        std::string label = std::string(c.at) + " #" + std::to_string(c.count);
        Topology t = makeTopology("cut" + std::to_string(n++), "slapd-a", sr_.root(), false);
        pid_t server = startInstance("slapd-a");
        sr_.addInstance("slapd-b");
        ASSERT_TRUE(processRuns(server)) << label;
        std::string file = answerFile(answers("slapd-a", sr_.root(), byKeys()));

        removertest::RunOptions cut;
        // The cut-short program runs the same remover code with hooks that raise the signal;
        // QV_CUT_AT and QV_CUT_COUNT choose the point.
        cut.program = QV_CUT_SHORT_EXE;
        auto first = runRemover({"-f", file}, {{"QV_CUT_AT", c.at}, {"QV_CUT_COUNT", std::to_string(c.count)}}, cut);
        // An ASSERT, because a run that was not killed never came to the chosen point, and the
        // rerun would then prove nothing.
        ASSERT_EQ(first.signal, SIGKILL) << label << "\n" << first.out << first.err;
        // The state in between is checked as well, to show that the cut fell between the two
        // deletions and not before or after both.
        if (std::string(c.at) == "sie-removed") {
            EXPECT_FALSE(entryExists(t.sie)) << label;
            EXPECT_TRUE(entryExists(t.isie)) << label;
        }
        if (std::string(c.at) == "parent-removed") {
            EXPECT_FALSE(entryExists(t.group)) << label;
            EXPECT_TRUE(entryExists(t.host)) << label;
        }
        if (std::string(c.at) == "tree") {
            EXPECT_TRUE(pathExists(sr_.instance("slapd-a"))) << label;
        }

        // The ordinary program, with no cut. Every rerun starts without the SIE, so it has to find
        // what is left by other means: the ISIE that still lists the lost SIE, or the group or
        // host entry that has become empty.
        auto again = runRemover({"-f", file}, {});
        EXPECT_EQ(again.status, 0) << label << "\n" << again.err;
        EXPECT_EQ(again.out, "Server slapd-a was successfully removed\nVRC_STATUS: 0\n") << label;
        for (const auto& gone : {t.sieConfig, t.sie, t.isie, t.group, t.host})
            EXPECT_FALSE(entryExists(gone)) << label << ": " << gone;
        for (const auto& kept : {t.domain, "ou=Global Preferences, " + t.domain, t.otherGroup, t.otherIsie, t.otherSie,
                                 t.otherHost, t.adminIsie, t.adminSie})
            EXPECT_TRUE(entryExists(kept)) << label << ": " << kept;
        // In the stopping case the first run had sent its signal but did not live to see the end.
        // The rerun must not remove the files and leave the process behind.
        EXPECT_FALSE(processRuns(server)) << label;
        EXPECT_FALSE(pathExists(sr_.instance("slapd-a"))) << label;
        EXPECT_TRUE(pathExists(sr_.instance("slapd-b") + "/db/sub/f")) << label;
        EXPECT_TRUE(pathExists(sr_.base() + "/beside")) << label;
    }
}

// Unlike SIGKILL, these signals can be caught. The run has to end by itself with status 1 after
// reporting how far it came, so the status is checked here and not the signal.
TEST_F(Removal, SignalledAnywhereSaysWhatWasDoneAndRerunEndsRemoved) {
    // SIGTERM, SIGHUP or SIGINT at a step: one status line, one line saying
    // what was done, and a rerun that finishes.
    struct Case {
        const char* at;
        const char* sig;
        // The wording follows the stage that was reached: while entries are being deleted the
        // registration is in doubt, while the server is being stopped the process is, and after
        // that the files are.
        const char* said;  // what the line says was done
    } cases[] = {
        {"sie-removed", "TERM", "the registration of slapd-a may be removed in part"},
        {"stopping", "HUP", "the registration of slapd-a is gone from the configuration directory; the server slapd-a "
                            "may not have stopped"},
        {"tree", "INT", "the registration of slapd-a is gone from the configuration directory; the server slapd-a is "
                        "not running and its files may be removed in part"},
    };
    int n = 0;
    for (const auto& c : cases) {
        std::string label = std::string(c.at) + " SIG" + c.sig;
        Topology t = makeTopology("signal" + std::to_string(n++), "slapd-a", sr_.root(), false);
        pid_t server = startInstance("slapd-a");
        std::string file = answerFile(answers("slapd-a", sr_.root(), byKeys()));
        removertest::RunOptions cut;
        cut.program = QV_CUT_SHORT_EXE;
        auto first = runRemover({"-f", file}, {{"QV_CUT_AT", c.at}, {"QV_CUT_SIGNAL", c.sig}}, cut);
        EXPECT_EQ(first.status, 1) << label << "\n" << first.out << first.err;
        // For the first case this gives "the run was ended by SIGTERM; the registration of slapd-a
        // may be removed in part".
        std::string line = std::string("the run was ended by SIG") + c.sig + "; " + c.said;
        // Only the beginning is compared, so more text may follow on the same line.
        EXPECT_EQ(first.out.rfind("VRC_ErrInfo: " + line, 0), 0u) << label << "\n" << first.out;
        EXPECT_EQ(removertest::linesStartingWith(first.out, "VRC_STATUS: "), 1) << label;
        EXPECT_EQ(removertest::linesStartingWith(first.out, "VRC_STATUS: 1"), 1) << label;
        EXPECT_EQ(first.err.rfind("Error: " + line, 0), 0u) << label << "\n" << first.err;
        // One newline means one message: the interrupted step must not add errors of its own.
        EXPECT_EQ(std::count(first.err.begin(), first.err.end(), '\n'), 1) << label << "\n" << first.err;

        // The rerun uses the ordinary program and has to finish from whatever state the signal
        // left behind.
        auto again = runRemover({"-f", file}, {});
        EXPECT_EQ(again.status, 0) << label << "\n" << again.err;
        for (const auto& gone : {t.sie, t.isie, t.group, t.host})
            EXPECT_FALSE(entryExists(gone)) << label << ": " << gone;
        EXPECT_TRUE(entryExists(t.otherSie)) << label;
        EXPECT_FALSE(processRuns(server)) << label;
        EXPECT_FALSE(pathExists(sr_.instance("slapd-a"))) << label;
    }
}
