// The answer file's hand-over to the CGI environment, in-process.
#include "remover/QueryText.h"
#include "remover/UninstallEnv.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

// A null from getenv becomes the marker "<unset>", so a test can tell a missing variable from one
// set to an empty string.
std::string env(const char* name) {
    const char* v = getenv(name);
    return v ? v : "<unset>";
}

// The call under test runs in this process, so what it puts in the environment outlives it. SetUp
// clears the four variables before each test, but two run() calls within one test share them.
class Bridge : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* v : {"REQUEST_METHOD", "QUERY_STRING", "WARBLET_ROOT", "SCRIPT_NAME"})
            unsetenv(v);
        // mkstemps writes the chosen name into this array, so it must be writable; the 4 passed
        // with it is the length of ".inf", the suffix that stays as it is.
        char tmpl[] = "/tmp/qvbridge-XXXXXX.inf";
        int fd = mkstemps(tmpl, 4);
        ASSERT_GE(fd, 0);
        close(fd);
        file_ = tmpl;
    }
    void TearDown() override { unlink(file_.c_str()); }
    int run(const std::string& answers) {
        // The temporary stream closes at the end of the statement, so the answers are in the file
        // before the call reads them. Opening it also truncates what an earlier run() wrote.
        std::ofstream(file_) << answers;
        testing::internal::CaptureStderr();
        int rc = ds_uninst_set_cgi_env(file_.c_str());
        err_ = testing::internal::GetCapturedStderr();
        return rc;
    }
    std::string file_, err_;
};

}  // namespace

TEST_F(Bridge, SetsTheRequestOfTheRemovalTask) {
    EXPECT_EQ(run("[uninstall]\nServerIdentifier = slapd-a\nServerRoot = /srv/qv\n"), 0);
    EXPECT_EQ(env("REQUEST_METHOD"), "GET");
    EXPECT_EQ(env("QUERY_STRING"), "InstanceName=slapd-a");
    EXPECT_EQ(env("WARBLET_ROOT"), "/srv/qv");
    EXPECT_EQ(env("SCRIPT_NAME"), "/slapd-a/Tasks/Operation/Remove");
    // no connection values: the attempt is reported, the result stays 0
    EXPECT_EQ(err_, "Error: could not connect to the configuration directory ldap://:/: error = 145\n");
}

TEST_F(Bridge, SectionOrTopLevel) {
    // keys outside the section are not read when the section exists
    EXPECT_EQ(run("ServerIdentifier = top\n[uninstall]\nServerIdentifier = inner\n"), 0);
    EXPECT_EQ(env("QUERY_STRING"), "InstanceName=inner");
    // Here [other] is not the section looked for, so the top-level keys count: the result is
    // "top", and it replaces the query left by the run before.
    EXPECT_EQ(run("ServerIdentifier = top\n[other]\nServerIdentifier = inner\n"), 0);
    EXPECT_EQ(env("QUERY_STRING"), "InstanceName=top");
}

TEST_F(Bridge, InheritedValuesStayWhenTheFileLacksThem) {
    setenv("QUERY_STRING", "InstanceName=inherited", 1);
    setenv("WARBLET_ROOT", "/inherited", 1);
    EXPECT_EQ(run("[uninstall]\nFullMachineName = h\n"), 0);
    EXPECT_EQ(env("REQUEST_METHOD"), "GET");
    EXPECT_EQ(env("QUERY_STRING"), "InstanceName=inherited");
    EXPECT_EQ(env("WARBLET_ROOT"), "/inherited");
    // An inherited query is not turned into a script name.
    EXPECT_EQ(env("SCRIPT_NAME"), "<unset>");
    // with SCRIPT_NAME inherited, it names the instance
    setenv("SCRIPT_NAME", "/slapd-s/Tasks/Operation/Remove", 1);
    // QUERY_STRING still holds "inherited" at this point; the first segment of SCRIPT_NAME,
    // slapd-s, wins over it.
    EXPECT_EQ(run("[uninstall]\nFullMachineName = h\n"), 0);
    EXPECT_EQ(env("QUERY_STRING"), "InstanceName=slapd-s");
}

TEST_F(Bridge, RefusalChangesNothing) {
    // The root in these answers is an absolute path, yet WARBLET_ROOT stays unset: one bad
    // identifier keeps the other values from being set too.
    EXPECT_EQ(run("ServerIdentifier = ../up\nServerRoot = /srv/qv\n"), UNINST_REFUSED);
    EXPECT_EQ(env("REQUEST_METHOD"), "<unset>");
    EXPECT_EQ(env("WARBLET_ROOT"), "<unset>");
    EXPECT_EQ(err_, "Error: the instance identifier \"../up\" is not a single directory name in " + file_ +
                        "; nothing was stopped or removed\n");
}

TEST_F(Bridge, GivenUrlMustParse) {
    struct Case {
        const char* url;
        const char* connectsTo;  // null: refused before anything is set or connected
    } cases[] = {
        {"ldaps:/127.0.0.1:636/o=QuorvaneRoot", nullptr},
        {"", nullptr},
        {"127.0.0.1:636", nullptr},
        {"pldaps://127.0.0.1:636/o=QuorvaneRoot", nullptr},  // parses, but no scheme of ours
        {"ldap://127.0.0.1:1/o=QuorvaneRoot", "ldap://127.0.0.1:1/o=QuorvaneRoot"},
        // a fail-over list gives its first server
        {"ldap://127.0.0.1:1 127.0.0.2:1/o=QuorvaneRoot", "ldap://127.0.0.1:1/o=QuorvaneRoot"},
    };
    for (const auto& c : cases) {
        // An accepted row leaves REQUEST_METHOD set, which would spoil the "<unset>" check of a
        // refused row after it; clearing it keeps the rows independent of their order.
        unsetenv("REQUEST_METHOD");
        int rc = run(std::string("[uninstall]\nServerIdentifier = slapd-a\nServerRoot = /srv/qv\n"
                                 "ConfigDirectoryLdapURL = ") +
                     c.url + "\n");
        if (!c.connectsTo) {
            EXPECT_EQ(rc, UNINST_REFUSED) << c.url;
            EXPECT_EQ(env("REQUEST_METHOD"), "<unset>") << c.url;
            EXPECT_NE(err_.find("ConfigDirectoryLdapURL"), std::string::npos) << c.url << ": " << err_;
            EXPECT_EQ(err_.find("could not connect"), std::string::npos) << c.url << ": " << err_;
        } else {
            EXPECT_EQ(rc, 0) << c.url;
            EXPECT_EQ(err_, std::string("Error: could not connect to the configuration directory ") + c.connectsTo +
                                ": error = 151\n")
                << c.url;
        }
    }
}

TEST(QueryText, UrlNamesPort) {
    struct Case {
        const char* url;
        bool port;
    } cases[] = {
        {"ldap://h:389/o=x", true},
        {"ldap://h/o=x", false},
        {"ldap://h:0/o=x", false},
        {"ldap://h:00389", true},
        {"ldap://h:/o=x", false},
        {"ldap://[::1]:636/", true},
        {"ldap://[::1]/o=x", false},
        {"ldap://h:12ab/", false},
        {"ldap://h/o=x?cn:1", false},
        {"no scheme:389", false},
        {"", false},
        // the ldap layer's answers: a port out of range is none, and "#" is
        // no delimiter in an LDAP URL
        {"ldap://h:123456/", false},
        {"ldap://h:389#f", false},
    };
    // A port counts when it is all digits, not zero and in range: 00389 passes, while 0, 12ab and
    // 123456 do not. Colons inside [::1] or after the host part, as in "?cn:1", must not be taken
    // for the start of a port.
    for (const auto& c : cases)
        EXPECT_EQ(urlNamesPort(c.url), c.port) << c.url;
    EXPECT_FALSE(urlNamesPort(nullptr));
}

TEST(QueryText, FormEscapeKeepsOrdinaryNames) {
    // These characters pass unchanged, so an ordinary instance name reads the same in a query as
    // on disk.
    EXPECT_EQ(formEscape("slapd-a.b_c~"), "slapd-a.b_c~");
    // A space becomes %20 and not "+", a literal "+" becomes %2B and "%" itself %25, so decoding
    // gives back the same text. The hex digits are upper case.
    EXPECT_EQ(formEscape("a+b&c=d e%f\n"), "a%2Bb%26c%3Dd%20e%25f%0A");
}
