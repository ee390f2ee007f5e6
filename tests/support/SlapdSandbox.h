// Private slapd servers for tests.
//
// A SlapdServer writes a config (our own schema, see slapd/schema/) into a
// fresh temporary directory, loads LDIF with slapadd, runs /usr/sbin/slapd in
// the foreground on a free loopback port and waits until it answers a search.
// It is stopped by stop() or the destructor, by an exit handler when the
// process exits without unwinding, and by the kernel (parent-death signal)
// when the test process crashes or is killed. Start servers from the main
// thread: the parent-death signal fires when the starting thread ends.
//
//   qvtest::SlapdOptions o;
//   o.database("o=QuorvaneRoot").ldif("dn: o=QuorvaneRoot\nobjectClass: organization\no: QuorvaneRoot\n");
//   o.database("o=users").configLine("sizelimit 5");
//   o.ldapi = true; o.ldaps = true; o.monitorVersion("Name/5.1 B2002");
//   qvtest::SlapdServer server(o);
//   ASSERT_TRUE(server.start(&why)) << why;
//   server.url("o=QuorvaneRoot")   -> "ldap://127.0.0.1:PORT/o=QuorvaneRoot"
//
// The administrator (rootDN/rootPassword, default "cn=Sandbox Admin" /
// "manager-secret") may change everything. When its DN lies under no suffix
// it is the root DN of a tiny database of its own and is granted access by
// ACL, so size limits apply to it like to anyone else. Entries of other users
// bind with their userPassword; anonymous clients may read everything but
// passwords.
//
// SlapdEnvironment runs one server for a whole test binary:
//   static qvtest::SlapdEnvironment* env = qvtest::SlapdEnvironment::add(options);
//   ... env->server().url() inside tests.
#ifndef QV_TESTS_SUPPORT_SLAPDSANDBOX_H
#define QV_TESTS_SUPPORT_SLAPDSANDBOX_H

#include <gtest/gtest.h>

#include "tests/support/ScratchDir.h"

#include <string>
#include <sys/types.h>
#include <vector>

namespace qvtest {

struct SlapdDatabase {
    std::string suffix;
    std::vector<std::string> ldifFiles;    // loaded before start, in order
    std::vector<std::string> ldifTexts;    // loaded after the files
    std::vector<std::string> configLines;  // raw slapd.conf lines of this database
};

struct SlapdOptions {
    std::vector<SlapdDatabase> databases;  // none: one database for o=QuorvaneRoot
    std::vector<std::string> schemaFiles;  // included after the test schema
    std::vector<std::string> globalLines;  // raw slapd.conf lines, global section
    bool ldapi = false;                    // listen on DIR/ldapi too
    bool ldaps = false;                    // TLS listener, certificate made at start
    int sizeLimit = 0;                     // 0: slapd's default
    std::string rootDN = "cn=Sandbox Admin";
    std::string rootPassword = "manager-secret";
    bool monitor = false;               // an ordinary cn=monitor entry
    std::string monitorVersionText;     // its Version; empty: none
    std::string debugLevel = "0";       // slapd -d: what goes to log() ("stats": a line per result)
    std::vector<std::string> launcher;  // runs slapd under this command (e.g. valgrind and its options)
    int startSeconds = 20;              // how long start() waits for an answer
    int stopSeconds = 5;                // how long stop() waits after SIGTERM before SIGKILL
    bool configDirectory = false;       // run from cn=config (DIR/slapd.d), changeable at run time
    int port = 0;                       // 0: a free loopback port; else this one (replicas name each other)

    // Chainable setters; ldif/ldifFile/configLine apply to the last database.
    SlapdOptions& database(const std::string& suffix);
    SlapdOptions& ldif(const std::string& text);
    SlapdOptions& ldifFile(const std::string& path);
    SlapdOptions& configLine(const std::string& line);
    SlapdOptions& schema(const std::string& path);
    SlapdOptions& monitorVersion(const std::string& version);
    SlapdOptions& monitorWithoutVersion();
};

class SlapdServer {
public:
    SlapdServer();
    explicit SlapdServer(SlapdOptions options);
    ~SlapdServer();
    SlapdServer(const SlapdServer&) = delete;
    SlapdServer& operator=(const SlapdServer&) = delete;

    // Starts the server; false with the reason (and the end of slapd's log).
    bool start(std::string* error = nullptr);
    // keep: the directory stays for restart().
    void stop(bool keep = false);
    // SIGKILL, keeping the directory and its databases: restart() runs slapd
    // again on them, on the same port unless another server took it meanwhile
    // (without wait it returns once slapd is spawned, for a kill during its
    // start).
    void kill();
    bool restart(std::string* error = nullptr, bool wait = true);
    bool running() const { return pid_ > 0; }

    int port() const { return port_; }
    int ldapsPort() const { return ldapsPort_; }
    std::string url() const;                       // ldap://127.0.0.1:PORT
    std::string url(const std::string& dn) const;  // ... with "/" and dn
    std::string ldapiUrl() const;                  // empty without ldapi
    std::string ldapsUrl() const;                  // empty without ldaps
    std::string caFile() const;                    // certificate to trust for ldaps
    const std::string& dir() const { return dir_; }
    const std::string& rootDN() const { return options_.rootDN; }
    const std::string& rootPassword() const { return options_.rootPassword; }
    pid_t pid() const { return pid_; }

    // Applies LDIF (changetype records; plain records are adds) as the
    // administrator with ldapmodify; the exit status, its output in *output.
    int apply(const std::string& ldif, std::string* output = nullptr) const;
    std::string log() const;

    // Makes libldap trust caFile for handles created from now on.
    static bool trustCa(const std::string& caFile);

    // Script that writes the config; also usable on its own (see its header).
    static std::string scriptPath();

private:
    bool startOnce(std::string* error, bool* retry);
    bool launch(bool wait, std::string* error, bool* retry);

    SlapdOptions options_;
    std::string dir_;
    pid_t pid_ = -1;
    int port_ = 0;
    int ldapsPort_ = 0;
};

class SlapdEnvironment : public ::testing::Environment {
public:
    explicit SlapdEnvironment(SlapdOptions options) : server_(std::move(options)) {}
    // Registers a new environment with gtest (which owns it) and returns it.
    static SlapdEnvironment* add(SlapdOptions options = SlapdOptions());
    void SetUp() override;
    void TearDown() override { server_.stop(); }
    SlapdServer& server() { return server_; }

private:
    SlapdServer server_;
};

// Runs argv (no shell) and waits; the exit status, or -1. stdout and stderr
// go to *output when given.
int runProgram(const std::vector<std::string>& argv, std::string* output = nullptr,
               const std::string& input = std::string());

}  // namespace qvtest

#endif
