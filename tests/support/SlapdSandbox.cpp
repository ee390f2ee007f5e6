/*
 * Runs private slapd processes for tests. The chained option calls collect databases and settings;
 * startOnce() turns them into arguments for slapd-sandbox.sh, which prepares a fresh directory,
 * and launch() forks slapd on that directory and polls until it answers. A positive pid_ marks a
 * child still to be reaped, and a non-empty dir_ a directory that restart() can reuse after kill()
 * or a stop that keeps it. The pids also sit in a process-wide set behind gLiveMutex, so that
 * servers left over at exit are killed.
 */
#include "tests/support/SlapdSandbox.h"
#include "tests/support/LoopbackPorts.h"
#include "tests/support/TestFiles.h"

#include <ldap.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#ifndef QV_SUPPORT_DIR
#error "QV_SUPPORT_DIR must name tests/support"
#endif

namespace qvtest {

namespace {

// Every running server, killed at exit when no destructor ran.
std::mutex gLiveMutex;
// Allocated once and not freed, so the set still exists when killLive() or the destructor of a
// static server uses it during exit.
std::set<pid_t>& live() {
    static std::set<pid_t>* pids = new std::set<pid_t>();
    return *pids;
}

// Runs from atexit, where a slow orderly shutdown would hold up the exit, hence SIGKILL at once.
void killLive() {
    std::lock_guard<std::mutex> lock(gLiveMutex);
    for (pid_t p : live()) {
        kill(p, SIGKILL);
        waitpid(p, nullptr, 0);
    }
    live().clear();
}

void registerLive(pid_t p) {
    static std::once_flag once;
    std::call_once(once, [] { std::atexit(killLive); });
    std::lock_guard<std::mutex> lock(gLiveMutex);
    live().insert(p);
}

// Called once the pid is reaped. If it stayed in the set, the kernel could give the number to
// another process, which killLive() would then kill.
void unregisterLive(pid_t p) {
    std::lock_guard<std::mutex> lock(gLiveMutex);
    live().erase(p);
}

// Returns 0 when no port is free.
int freeLoopbackPort() {
    std::vector<int> one = freeLoopbackPorts(1);
    return one.empty() ? 0 : one[0];
}

std::string firstLine(const std::string& path) {
    std::string text = readFile(path);
    size_t nl = text.find('\n');
    return nl == std::string::npos ? text : text.substr(0, nl);
}

std::string tail(const std::string& text, size_t n) { return text.size() <= n ? text : text.substr(text.size() - n); }

// Asks for the root entry anonymously, which needs neither a database nor a password. Connecting
// and searching are each limited to one second, so that one probe cannot use up the caller's whole
// waiting time.
bool answers(const std::string& url) {
    LDAP* ld = nullptr;
    // This only prepares the handle; the connection is made by the search below.
    if (ldap_initialize(&ld, url.c_str()) != LDAP_SUCCESS || !ld)
        return false;
    int v3 = LDAP_VERSION3;
    ldap_set_option(ld, LDAP_OPT_PROTOCOL_VERSION, &v3);
    timeval tv{1, 0};
    ldap_set_option(ld, LDAP_OPT_NETWORK_TIMEOUT, &tv);
    // Asks for no attributes, as only the result code matters.
    char noAttrs[] = "1.1";
    char* attrs[] = {noAttrs, nullptr};
    LDAPMessage* res = nullptr;
    int rc = ldap_search_ext_s(ld, "", LDAP_SCOPE_BASE, "(objectclass=*)", attrs, 0, nullptr, nullptr, &tv, 0, &res);
    // A failed search can leave a result behind too, so it is freed whatever rc says.
    if (res)
        ldap_msgfree(res);
    ldap_unbind_ext_s(ld, nullptr, nullptr);
    return rc == LDAP_SUCCESS;
}

}  // namespace

// Later ldif(), ldifFile() and configLine() calls go to this database until the next one is added.
SlapdOptions& SlapdOptions::database(const std::string& suffix) {
    databases.push_back(SlapdDatabase{suffix, {}, {}, {}});
    return *this;
}

// A database setting given before any database() call creates the default one, and a later
// database() call then adds a second.
static SlapdDatabase& lastDb(SlapdOptions& o) {
    if (o.databases.empty())
        o.database("o=QuorvaneRoot");
    return o.databases.back();
}

SlapdOptions& SlapdOptions::ldif(const std::string& text) {
    lastDb(*this).ldifTexts.push_back(text);
    return *this;
}
SlapdOptions& SlapdOptions::ldifFile(const std::string& path) {
    lastDb(*this).ldifFiles.push_back(path);
    return *this;
}
SlapdOptions& SlapdOptions::configLine(const std::string& line) {
    lastDb(*this).configLines.push_back(line);
    return *this;
}
SlapdOptions& SlapdOptions::schema(const std::string& path) {
    schemaFiles.push_back(path);
    return *this;
}
// An empty version has the same effect as monitorWithoutVersion(), since startOnce() tells the two
// apart by the text alone.
SlapdOptions& SlapdOptions::monitorVersion(const std::string& version) {
    monitor = true;
    monitorVersionText = version;
    return *this;
}
SlapdOptions& SlapdOptions::monitorWithoutVersion() {
    monitor = true;
    monitorVersionText.clear();
    return *this;
}

// Returns the program's exit status, 127 when it could not be executed, and -1 when argv is empty,
// a pipe or the fork failed, or a signal ended the program. Output and error output arrive mixed
// in one text. There is no time limit.
int runProgram(const std::vector<std::string>& argv, std::string* output, const std::string& input) {
    if (argv.empty())
        return -1;
    int out[2] = {-1, -1};
    int in[2] = {-1, -1};
    if (pipe(out) != 0)
        return -1;
    if (pipe(in) != 0) {
        close(out[0]);
        close(out[1]);
        return -1;
    }
    // Made before the fork: the child of a threaded process must not allocate
    // (another thread may hold the allocator's lock, and the child waits for ever).
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = fork();
    if (pid < 0) {
        close(out[0]);
        close(out[1]);
        close(in[0]);
        close(in[1]);
        return -1;
    }
    if (pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(out[1], 2);
        // The child must not keep the write end of its own input, or it would wait for an end of
        // file that cannot come.
        close(in[0]);
        close(in[1]);
        close(out[0]);
        close(out[1]);
        execvp(args[0], args.data());
        _exit(127);
    }
    close(in[0]);
    // While the parent held this write end, the read loop below would not see the end of the
    // output.
    close(out[1]);
    // Feed input from a thread so a chatty child cannot block on a full pipe.
    std::thread feeder([fd = in[1], &input] {
        size_t done = 0;
        while (done < input.size()) {
            ssize_t n = write(fd, input.data() + done, input.size() - done);
            if (n <= 0)
                break;
            done += static_cast<size_t>(n);
        }
        // Closing tells the child that its input is complete, at once when input is empty.
        close(fd);
    });
    std::string text;
    char buf[4096];
    ssize_t n;
    // Ends when the last holder of the write end closes it, which includes any process the child
    // left running with it.
    while ((n = read(out[0], buf, sizeof buf)) > 0)
        text.append(buf, static_cast<size_t>(n));
    close(out[0]);
    // The thread uses input by reference, so it has to finish before this function returns.
    feeder.join();
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (output)
        *output = text;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string SlapdServer::scriptPath() { return std::string(QV_SUPPORT_DIR) + "/slapd/slapd-sandbox.sh"; }

SlapdServer::SlapdServer() : SlapdServer(SlapdOptions()) {}

SlapdServer::SlapdServer(SlapdOptions options) : options_(std::move(options)) {
    if (options_.databases.empty())
        options_.database("o=QuorvaneRoot");
}

SlapdServer::~SlapdServer() { stop(); }

std::string SlapdServer::url() const { return "ldap://127.0.0.1:" + std::to_string(port_); }
std::string SlapdServer::url(const std::string& dn) const { return url() + "/" + dn; }
// Read from the directory at each call; empty without the ldapi option or a directory.
std::string SlapdServer::ldapiUrl() const {
    return options_.ldapi && !dir_.empty() ? firstLine(dir_ + "/ldapi.url") : std::string();
}
std::string SlapdServer::ldapsUrl() const {
    return options_.ldaps && ldapsPort_ ? "ldaps://127.0.0.1:" + std::to_string(ldapsPort_) : std::string();
}
std::string SlapdServer::caFile() const { return options_.ldaps ? dir_ + "/tls/ca.pem" : std::string(); }
std::string SlapdServer::log() const { return dir_.empty() ? std::string() : readFile(dir_ + "/slapd.log"); }

// Tries up to five times, but again only when launch() reports a port taken by someone else. Each
// try has a new directory and newly chosen ports. A server already running counts as success.
bool SlapdServer::start(std::string* error) {
    if (running())
        return true;
    for (int attempt = 0; attempt < 5; ++attempt) {
        bool retry = false;
        if (startOnce(error, &retry))
            return true;
        if (!retry)
            return false;
    }
    return false;
}

bool SlapdServer::startOnce(std::string* error, bool* retry) {
    // Adds the last 3000 bytes of the log to the reason.
    auto fail = [&](const std::string& why) {
        if (error)
            *error = why + "\n" + tail(log(), 3000);
        return false;
    };
    // Left by an earlier attempt, or by a stop that kept it.
    if (!dir_.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    dir_ = makeTempDir("qv-slapd");
    if (dir_.empty())
        return fail("cannot make a temporary directory");

    port_ = options_.port ? options_.port : freeLoopbackPort();
    ldapsPort_ = 0;
    if (options_.ldaps) {
        // A port fixed in the options is not among those freeLoopbackPorts() remembers handing
        // out, so the draw could hit it.
        do
            ldapsPort_ = freeLoopbackPort();
        while (ldapsPort_ == port_);
    }
    if (!port_)
        return fail("no free loopback port");

    std::vector<std::string> argv = {"bash", scriptPath(), "config", dir_, "--port", std::to_string(port_)};
    if (options_.ldaps) {
        argv.insert(argv.end(), {"--ldaps", "--ldaps-port", std::to_string(ldapsPort_)});
    }
    if (options_.ldapi)
        argv.push_back("--ldapi");
    if (options_.configDirectory)
        argv.push_back("--config-dir");
    if (options_.sizeLimit > 0)
        argv.insert(argv.end(), {"--sizelimit", std::to_string(options_.sizeLimit)});
    argv.insert(argv.end(), {"--rootdn", options_.rootDN, "--rootpw", options_.rootPassword});
    if (options_.monitor) {
        if (options_.monitorVersionText.empty())
            argv.push_back("--monitor-bare");
        else
            argv.insert(argv.end(), {"--monitor", options_.monitorVersionText});
    }
    for (const std::string& s : options_.schemaFiles)
        argv.insert(argv.end(), {"--schema", s});
    for (const std::string& g : options_.globalLines)
        argv.insert(argv.end(), {"--global-line", g});
    int ldifNo = 0;
    // Each database's lines and LDIF follow its own --suffix, in the order they were added; the
    // replication setups depend on that order.
    for (const SlapdDatabase& db : options_.databases) {
        argv.insert(argv.end(), {"--suffix", db.suffix});
        for (const std::string& line : db.configLines)
            argv.insert(argv.end(), {"--db-line", line});
        for (const std::string& f : db.ldifFiles)
            argv.insert(argv.end(), {"--ldif", f});
        for (const std::string& text : db.ldifTexts) {
            // The number runs on across databases, so two texts cannot share a file: load1.ldif,
            // load2.ldif and so on.
            std::string f = dir_ + "/load" + std::to_string(++ldifNo) + ".ldif";
            std::ofstream(f) << text;
            argv.insert(argv.end(), {"--ldif", f});
        }
    }
    std::string out;
    int rc = runProgram(argv, &out);
    if (rc != 0)
        return fail("slapd-sandbox.sh config failed (" + std::to_string(rc) + "): " + out);

    {
        // Written for apply(). No newline follows, because ldapmodify -y takes the whole file as
        // the password.
        std::ofstream pw(dir_ + "/rootpw");
        pw << options_.rootPassword;
    }
    return launch(true, error, retry);
}

// Starts slapd on the files already in dir_, so restart() gets the same configuration and data.
// With wait false it returns right after the fork and does not notice a slapd that fails to start.
// *retry is set only when slapd exits during the wait.
bool SlapdServer::launch(bool wait, std::string* error, bool* retry) {
    auto fail = [&](const std::string& why) {
        if (error)
            *error = why + "\n" + tail(log(), 3000);
        return false;
    };
    std::string listen = firstLine(dir_ + "/listen");
    std::string confOption = options_.configDirectory ? "-F" : "-f";
    std::string conf = options_.configDirectory ? dir_ + "/slapd.d" : dir_ + "/slapd.conf";
    std::string logFile = dir_ + "/slapd.log";
    // Made before the fork, as the child of a threaded process must not allocate.
    std::vector<std::string> command = options_.launcher;
    // The -d option also keeps slapd in the foreground, so pid_ remains the process to signal and
    // reap. A launcher goes in front and must begin with a path, as execv does not search PATH.
    command.insert(command.end(), {"/usr/sbin/slapd", "-d", options_.debugLevel, confOption, conf, "-h", listen});
    std::vector<char*> argv;
    // These pointers refer to the strings in command, which must not change from here on.
    for (auto& a : command)
        argv.push_back(&a[0]);
    argv.push_back(nullptr);
    pid_t parent = getpid();
    pid_t pid = fork();
    if (pid < 0)
        return fail("fork failed");
    if (pid == 0) {
        // Die with the test process, whatever way it ends.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The parent may have ended before prctl took effect, and then no signal would come.
        if (getppid() != parent)
            _exit(1);
        // In a group of its own slapd does not get an interrupt typed at the test's terminal, and
        // the test can still stop it in order.
        setpgid(0, 0);
        // Appending keeps the output of earlier runs in the same directory across a restart.
        int fd = open(logFile.c_str(), O_WRONLY | O_APPEND | O_CREAT, 0600);
        if (fd >= 0) {
            dup2(fd, 1);
            dup2(fd, 2);
            close(fd);
        }
        int null = open("/dev/null", O_RDONLY);
        if (null >= 0) {
            dup2(null, 0);
            close(null);
        }
        execv(argv[0], argv.data());
        // Unlike exit(), this skips the atexit handlers; killLive() in the child would kill the
        // other servers of the test.
        _exit(127);
    }
    pid_ = pid;
    registerLive(pid);
    if (!wait)
        return true;

    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(options_.startSeconds);
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        // Notices a slapd that has exited at once instead of waiting for the deadline, and reaps
        // it.
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            unregisterLive(pid_);
            pid_ = -1;
            std::string l = log();
            // a port taken between our probe and slapd's bind: try other ports
            *retry = !options_.port && l.find("Address already in use") != std::string::npos;
            return fail("slapd exited at start");
        }
        if (answers(url()))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    stop();
    return fail("slapd does not answer at " + url());
}

// Asks slapd to end, then kills it if it is still there after stopSeconds. With keep, or with
// QV_KEEP_SLAPD set, the directory stays and restart() remains possible.
void SlapdServer::stop(bool keep) {
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        int status = 0;
        bool gone = false;
        // Each round sleeps 20 ms, so 50 rounds make a second: stopSeconds 10 gives 500 rounds.
        for (int i = 0; i < options_.stopSeconds * 50 && !gone; ++i) {
            if (waitpid(pid_, &status, WNOHANG) == pid_)
                gone = true;
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (!gone) {
            ::kill(pid_, SIGKILL);
            waitpid(pid_, &status, 0);
        }
        unregisterLive(pid_);
        pid_ = -1;
    }
    if (!keep && !dir_.empty() && !std::getenv("QV_KEEP_SLAPD")) {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
        dir_.clear();
    }
}

// Ends slapd as a crash would, with no chance to shut down in order. The directory stays, so
// restart() can show what survived.
void SlapdServer::kill() {
    if (pid_ <= 0)
        return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    unregisterLive(pid_);
    pid_ = -1;
}

// Needs a server that is down and whose directory was kept.
bool SlapdServer::restart(std::string* error, bool wait) {
    if (running() || dir_.empty()) {
        if (error)
            *error = running() ? "slapd is still running" : "slapd was never started";
        return false;
    }
    // While slapd was down another server may have taken its port: then it
    // starts on another one (url() follows).
    for (int attempt = 0; attempt < 5; ++attempt) {
        bool retry = false;
        if (launch(wait, error, &retry))
            return true;
        // The listen file rewritten below holds a single ldap URL, so a server with ldaps or ldapi
        // listeners would lose them. A port fixed in the options does not get here, as launch()
        // then leaves retry false.
        if (!retry || options_.ldaps || options_.ldapi)
            return false;
        port_ = freeLoopbackPort();
        // launch() reads its listen address from this file, so changing port_ alone would not move
        // the server. The temporary stream closes at the end of the statement, before the next
        // attempt.
        std::ofstream(dir_ + "/listen", std::ios::trunc) << "ldap://127.0.0.1:" << port_ << "/\n";
    }
    return false;
}

// With -a, records without a changetype are added as entries. Returns the exit status of
// ldapmodify, 0 on success.
int SlapdServer::apply(const std::string& ldif, std::string* output) const {
    // the password goes through a file, not the command line
    return runProgram({"ldapmodify", "-a", "-x", "-H", url(), "-D", options_.rootDN, "-y", dir_ + "/rootpw"}, output,
                      ldif);
}

// Sets the library's global options, which handles created later in this process take over.
bool SlapdServer::trustCa(const std::string& caFile) {
    if (ldap_set_option(nullptr, LDAP_OPT_X_TLS_CACERTFILE, caFile.c_str()) != LDAP_OPT_SUCCESS)
        return false;
    // Zero asks for a client context. The new context is what makes the CA file above take effect.
    int server = 0;
    return ldap_set_option(nullptr, LDAP_OPT_X_TLS_NEWCTX, &server) == LDAP_OPT_SUCCESS;
}

// Call before the tests run. GoogleTest owns the environment from here on, so the caller must not
// delete it.
SlapdEnvironment* SlapdEnvironment::add(SlapdOptions options) {
    auto* env = new SlapdEnvironment(std::move(options));
    ::testing::AddGlobalTestEnvironment(env);
    return env;
}

// Runs once before the first test; a fatal failure here keeps the tests from running without a
// server.
void SlapdEnvironment::SetUp() {
    std::string why;
    ASSERT_TRUE(server_.start(&why)) << why;
}

}  // namespace qvtest
