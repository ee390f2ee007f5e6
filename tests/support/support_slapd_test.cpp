// The test server fixture itself: listeners, loading, limits and that a
// crashed test process leaves no server behind.
#include "tests/support/ScratchDir.h"
#include "tests/support/SlapdSandbox.h"
#include "tests/support/TestFiles.h"

#include <ldap.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <fstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

// Runs real slapd servers, through SlapdServer or its script, and looks at them from outside with
// a new libldap connection for each search. The tests fill the options, start a server, then
// compare result codes and entry counts. This LDIF gives two entries, the base and ou=people, and
// the counts further down build on that. Tests that end a server also check that its process, port
// or directory is gone.
const char* kBase = "dn: o=QuorvaneRoot\nobjectClass: organization\no: QuorvaneRoot\n\n"
                    "dn: ou=people, o=QuorvaneRoot\nobjectClass: organizationalUnit\nou: people\n";

// One search as the administrator (or anonymously); the result code and the
// number of entries returned.
int search(const std::string& url, const char* base, int scope, int* count, const char* who = nullptr,
           const char* pw = nullptr) {
    LDAP* ld = nullptr;
    // The value -1000 lies outside the LDAP result codes, so a handle that could not be made is
    // not mistaken for a server's answer. *count is left untouched in this case.
    if (ldap_initialize(&ld, url.c_str()) != LDAP_SUCCESS)
        return -1000;
    int v3 = LDAP_VERSION3;
    ldap_set_option(ld, LDAP_OPT_PROTOCOL_VERSION, &v3);
    // Without who and pw this is a simple bind with no name and a zero-length password, which is
    // an anonymous bind.
    berval cred{pw ? strlen(pw) : 0, const_cast<char*>(pw ? pw : "")};
    int rc = ldap_sasl_bind_s(ld, who, LDAP_SASL_SIMPLE, &cred, nullptr, nullptr, nullptr);
    LDAPMessage* res = nullptr;
    // The search runs only after a successful bind; otherwise res stays null and the count is 0. A
    // bind error is returned in place of a search result.
    if (rc == LDAP_SUCCESS)
        rc = ldap_search_ext_s(ld, base, scope, "(objectclass=*)", nullptr, 0, nullptr, nullptr, nullptr, 0, &res);
    *count = res ? ldap_count_entries(ld, res) : 0;
    if (res)
        ldap_msgfree(res);
    ldap_unbind_ext_s(ld, nullptr, nullptr);
    return rc;
}

// Polls for up to about 4 seconds (200 times 20 ms), since a process may end a little after it was
// signalled. Polling /proc also works for servers that are not children of this process, where
// waitpid cannot be used.
bool gone(pid_t pid) {
    for (int i = 0; i < 200; ++i) {
        if (!qvtest::processRuns(pid))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

TEST(SlapdSandbox, AnswersOnEveryListenerWithLoadedEntries) {
    qvtest::SlapdOptions o;
    o.database("o=QuorvaneRoot").ldif(kBase);
    o.ldapi = true;
    o.ldaps = true;
    o.monitorVersion("Name/5.1 B2002");
    qvtest::SlapdServer server(o);
    std::string why;
    ASSERT_TRUE(server.start(&why)) << why;
    // Must precede the loop: search() creates its handle inside, and the ldaps one needs the
    // trusted certificate by then.
    ASSERT_TRUE(qvtest::SlapdServer::trustCa(server.caFile()));

    for (const std::string& url : {server.url(), server.ldapiUrl(), server.ldapsUrl()}) {
        SCOPED_TRACE(url);
        int n = 0;
        EXPECT_EQ(LDAP_SUCCESS, search(url, "o=QuorvaneRoot", LDAP_SCOPE_SUBTREE, &n));
        EXPECT_EQ(2, n);
    }
    int n = 0;
    EXPECT_EQ(LDAP_SUCCESS, search(server.url(), "cn=monitor", LDAP_SCOPE_BASE, &n));
    EXPECT_EQ(1, n);
    EXPECT_EQ(0, server.apply("dn: cn=x, ou=people, o=QuorvaneRoot\nobjectClass: qvTestObject\ncn: x\n"));
    EXPECT_EQ(LDAP_SUCCESS, search(server.url(), "o=QuorvaneRoot", LDAP_SCOPE_SUBTREE, &n));
    // The two loaded entries plus the one just added.
    EXPECT_EQ(3, n);

    // A copy, because dir() returns a reference to the server's own string and the path is still
    // needed after stop().
    std::string dir = server.dir();
    server.stop();
    EXPECT_FALSE(server.running());
    // Making the handle succeeds even with no listener; it is the bind that fails.
    EXPECT_NE(LDAP_SUCCESS, search("ldap://127.0.0.1:" + std::to_string(server.port()), "", 0, &n));
    EXPECT_NE(0, access(dir.c_str(), F_OK)) << "temporary directory left behind";
}

TEST(SlapdSandbox, SizeLimitAppliesToTheAdministrator) {
    std::string ldif = kBase;
    // Each record starts with the blank line that separates it from the one before, as kBase ends
    // in a single line feed.
    for (int i = 0; i < 12; ++i)
        ldif += "\ndn: cn=p" + std::to_string(i) + ", ou=people, o=QuorvaneRoot\nobjectClass: qvTestObject\ncn: p" +
                std::to_string(i) + "\n";
    qvtest::SlapdOptions o;
    o.database("o=QuorvaneRoot").ldif(ldif);
    o.sizeLimit = 5;
    qvtest::SlapdServer server(o);
    std::string why;
    ASSERT_TRUE(server.start(&why)) << why;
    int n = 0;
    // Twelve children lie under ou=people and the limit is 5, so the search must be cut off
    // although the administrator runs it.
    EXPECT_EQ(LDAP_SIZELIMIT_EXCEEDED, search(server.url(), "ou=people, o=QuorvaneRoot", LDAP_SCOPE_ONELEVEL, &n,
                                              server.rootDN().c_str(), server.rootPassword().c_str()));
}

TEST(SlapdSandbox, ExtraSchemaAndConfigLinesApply) {
    qvtest::ScratchDir scratch("qv-schema");
    const std::string dir = scratch.path();
    ASSERT_FALSE(dir.empty());
    // The temporary stream closes at the end of this statement, so the schema is fully written
    // before the server reads it.
    std::ofstream(dir + "/extra.schema")
        << "attributetype ( 2.25.157091384226317214520915.9.1 NAME 'qvExtraTestAttr'\n"
           "\tEQUALITY caseIgnoreMatch SYNTAX 1.3.6.1.4.1.1466.115.121.1.15 )\n"
           "objectclass ( 2.25.157091384226317214520915.9.2 NAME 'qvExtraTestClass' SUP top AUXILIARY\n"
           "\tMAY qvExtraTestAttr )\n";
    qvtest::SlapdOptions o;
    o.schema(dir + "/extra.schema");
    // A database a global line opens comes first in the server's numbering;
    // the LDIF still goes to the databases it was given for.
    o.globalLines = {"moduleload back_monitor", "database monitor"};
    // configLine() belongs to the database named last, so "readonly on" must be chained here,
    // before o=second is opened. The LDIF still loads because loading happens before the server
    // starts.
    o.database("o=QuorvaneRoot")
        .ldif(std::string(kBase) +
              "\ndn: cn=e, o=QuorvaneRoot\nobjectClass: qvTestObject\nobjectClass: qvExtraTestClass\ncn: e\n"
              "qvExtraTestAttr: loaded\n")
        .configLine("readonly on");
    o.database("o=second").ldif("dn: o=second\nobjectClass: organization\no: second\n");
    qvtest::SlapdServer server(o);
    std::string why;
    ASSERT_TRUE(server.start(&why)) << why;
    int n = 0;
    EXPECT_EQ(LDAP_SUCCESS, search(server.url(), "cn=e, o=QuorvaneRoot", LDAP_SCOPE_BASE, &n));
    EXPECT_EQ(1, n);
    EXPECT_EQ(LDAP_SUCCESS, search(server.url(), "o=second", LDAP_SCOPE_BASE, &n));
    EXPECT_EQ(1, n);
    // This entry comes from the monitor backend, so finding it shows that the global lines took
    // effect.
    EXPECT_EQ(LDAP_SUCCESS, search(server.url(), "cn=Add,cn=Operations,cn=Monitor", LDAP_SCOPE_BASE, &n));
    EXPECT_EQ(1, n);
    std::string out;
    // The same kind of add is refused in the read-only database and accepted in o=second, so the
    // line reached one database only.
    EXPECT_NE(0, server.apply("dn: cn=f, o=QuorvaneRoot\nobjectClass: qvTestObject\ncn: f\n", &out))
        << "the database line made the first database read-only";
    EXPECT_EQ(0, server.apply("dn: cn=f, o=second\nobjectClass: qvTestObject\ncn: f\n", &out)) << out;
}

TEST(SlapdSandbox, ScriptStartsAndStopsAServer) {
    qvtest::ScratchDir scratch("qv-script");
    const std::string dir = scratch.path();
    ASSERT_FALSE(dir.empty());
    // a server started by the script runs detached: stop it also when a check fails
    struct Stop {
        std::string dir;
        // The guard is declared after scratch and so destroyed before it: the script still finds
        // the directory when it stops the server. After the explicit stop below this is a second
        // call, and its status is ignored.
        ~Stop() { qvtest::runProgram({"bash", qvtest::SlapdServer::scriptPath(), "stop", dir}); }
    } guard{dir};
    std::string out;
    ASSERT_EQ(0, qvtest::runProgram({"bash", qvtest::SlapdServer::scriptPath(), "start", dir, "--ldapi", "--monitor",
                                     "Name/5.1 B2002"},
                                    &out))
        << out;
    // The script prints the server's URL on its first line.
    std::string url = out.substr(0, out.find('\n'));
    EXPECT_EQ(0u, url.find("ldap://127.0.0.1:")) << url;
    int n = 0;
    EXPECT_EQ(LDAP_SUCCESS, search(url, "cn=monitor", LDAP_SCOPE_BASE, &n));
    std::ifstream ldapi(dir + "/ldapi.url");
    std::string local;
    std::getline(ldapi, local);
    EXPECT_EQ(LDAP_SUCCESS, search(local, "cn=monitor", LDAP_SCOPE_BASE, &n));
    // Read while the server is up, as the pid is needed after the stop to see that the process
    // ended.
    pid_t pid = 0;
    std::ifstream(dir + "/slapd.pid") >> pid;
    ASSERT_GT(pid, 0);
    EXPECT_EQ(0, qvtest::runProgram({"bash", qvtest::SlapdServer::scriptPath(), "stop", dir}, &out)) << out;
    EXPECT_TRUE(gone(pid));
}

TEST(SlapdSandbox, ServerDiesWithACrashedTestProcess) {
    // the child's server directory goes below one that we remove afterwards
    qvtest::ScratchDir below("qv-crash");
    const std::string scratch = below.path();
    ASSERT_FALSE(scratch.empty());
    // The child reports the pid of its slapd through this pipe, since it crashes and cannot return
    // it otherwise.
    int fds[2];
    ASSERT_EQ(0, pipe(fds));
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(fds[0]);
        // Set before the server makes its directory. The abort skips the cleanup, so the directory
        // must lie below the one the parent removes.
        setenv("TMPDIR", scratch.c_str(), 1);
        qvtest::SlapdServer server;
        std::string why;
        // A failed start sends -1, which the parent tells apart from a child that died before
        // writing.
        pid_t p = server.start(&why) ? server.pid() : -1;
        if (write(fds[1], &p, sizeof p) != sizeof p)
            _exit(3);
        // A SIGABRT handler taken over through fork could otherwise run first and change how the
        // child ends.
        signal(SIGABRT, SIG_DFL);
        abort();  // no destructor, no exit handler runs
    }
    // With the parent's write end closed, read() returns 0 if the child dies early instead of
    // waiting forever.
    close(fds[1]);
    pid_t slapd = -1;
    ASSERT_EQ(static_cast<ssize_t>(sizeof slapd), read(fds[0], &slapd, sizeof slapd));
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_GT(slapd, 0) << "the child could not start a server";
    EXPECT_TRUE(gone(slapd)) << "slapd " << slapd << " outlived its test process";
}

}  // namespace
