// The test server fixture itself: listeners, loading, limits and that a
// crashed test process leaves no server behind.
#include "tests/support/SlapdSandbox.h"

#include <ldap.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

const char* kBase =
    "dn: o=QuorvaneRoot\nobjectClass: organization\no: QuorvaneRoot\n\n"
    "dn: ou=people, o=QuorvaneRoot\nobjectClass: organizationalUnit\nou: people\n";

// One search as the administrator (or anonymously); the result code and the
// number of entries returned.
int search(const std::string& url, const char* base, int scope, int* count, const char* who = nullptr,
           const char* pw = nullptr) {
    LDAP* ld = nullptr;
    if (ldap_initialize(&ld, url.c_str()) != LDAP_SUCCESS)
        return -1000;
    int v3 = LDAP_VERSION3;
    ldap_set_option(ld, LDAP_OPT_PROTOCOL_VERSION, &v3);
    berval cred{pw ? strlen(pw) : 0, const_cast<char*>(pw ? pw : "")};
    int rc = ldap_sasl_bind_s(ld, who, LDAP_SASL_SIMPLE, &cred, nullptr, nullptr, nullptr);
    LDAPMessage* res = nullptr;
    if (rc == LDAP_SUCCESS)
        rc = ldap_search_ext_s(ld, base, scope, "(objectclass=*)", nullptr, 0, nullptr, nullptr, nullptr, 0,
                               &res);
    *count = res ? ldap_count_entries(ld, res) : 0;
    if (res)
        ldap_msgfree(res);
    ldap_unbind_ext_s(ld, nullptr, nullptr);
    return rc;
}

bool gone(pid_t pid) {
    for (int i = 0; i < 200; ++i) {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string pidText, comm, state;
        if (!(stat >> pidText >> comm >> state) || state == "Z" || state == "X")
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
    EXPECT_EQ(3, n);

    std::string dir = server.dir();
    server.stop();
    EXPECT_FALSE(server.running());
    EXPECT_NE(LDAP_SUCCESS, search("ldap://127.0.0.1:" + std::to_string(server.port()), "", 0, &n));
    EXPECT_NE(0, access(dir.c_str(), F_OK)) << "temporary directory left behind";
}

TEST(SlapdSandbox, SizeLimitAppliesToTheAdministrator) {
    std::string ldif = kBase;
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
    EXPECT_EQ(LDAP_SIZELIMIT_EXCEEDED, search(server.url(), "ou=people, o=QuorvaneRoot", LDAP_SCOPE_ONELEVEL, &n,
                                              server.rootDN().c_str(), server.rootPassword().c_str()));
}

TEST(SlapdSandbox, ServerDiesWithACrashedTestProcess) {
    // the child's server directory goes below one that we remove afterwards
    std::string scratch = qvtest::makeTempDir("qv-crash");
    ASSERT_FALSE(scratch.empty());
    int fds[2];
    ASSERT_EQ(0, pipe(fds));
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(fds[0]);
        setenv("TMPDIR", scratch.c_str(), 1);
        qvtest::SlapdServer server;
        std::string why;
        pid_t p = server.start(&why) ? server.pid() : -1;
        if (write(fds[1], &p, sizeof p) != sizeof p)
            _exit(3);
        signal(SIGABRT, SIG_DFL);
        abort();  // no destructor, no exit handler runs
    }
    close(fds[1]);
    pid_t slapd = -1;
    ASSERT_EQ(static_cast<ssize_t>(sizeof slapd), read(fds[0], &slapd, sizeof slapd));
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_GT(slapd, 0) << "the child could not start a server";
    EXPECT_TRUE(gone(slapd)) << "slapd " << slapd << " outlived its test process";
    std::error_code ec;
    std::filesystem::remove_all(scratch, ec);
}

}  // namespace
