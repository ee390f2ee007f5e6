// Reading a large group (one attribute with 100,000 values) into the
// attribute set, side by side with its peers on the same private server:
// plain libldap (ldap_search_ext_s + ldap_get_values_len) in this process,
// and, as whole processes, the same two programs and ldapsearch -LLL
// printing the entry to /dev/null. The process runs also report each
// child's peak resident memory.
//
// `bench_ldap_retrieve --once ours|plain URL DN` is one such program run.
#include "setup/ldap/Ldap.h"
#include "setup/ldap/LdapEntry.h"
#include "tests/support/SlapdSandbox.h"

#include <benchmark/benchmark.h>
#include <ldap.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

namespace {

const int kMembers = 100000;
const char* kGroup = "cn=big group, o=QuorvaneRoot";
std::unique_ptr<qvtest::SlapdServer> gServer;
std::string gSelf;

std::string groupLdif() {
    std::string ldif = "dn: o=QuorvaneRoot\nobjectClass: organization\no: QuorvaneRoot\n\n"
                       "dn: cn=big group, o=QuorvaneRoot\nobjectClass: qvTestObject\ncn: big group\n";
    ldif.reserve(static_cast<size_t>(kMembers) * 48);
    for (int i = 0; i < kMembers; ++i)
        ldif += "uniqueMember: uid=member" + std::to_string(i) + ", ou=people, o=QuorvaneRoot\n";
    return ldif;
}

// The peer: every value of the entry copied out by the library, counted,
// released. Returns the number of uniqueMember values, or -1. It asks for
// all user attributes; the entry holds none of the operational ones that
// retrieve adds to its list, so both get the same answer.
long plainRead(LDAP* ld, const char* dn) {
    LDAPMessage* res = nullptr;
    int rc =
        ldap_search_ext_s(ld, dn, LDAP_SCOPE_BASE, "(objectclass=*)", nullptr, 0, nullptr, nullptr, nullptr, 0, &res);
    long members = -1;
    LDAPMessage* e = rc == LDAP_SUCCESS ? ldap_first_entry(ld, res) : nullptr;
    if (e) {
        members = 0;
        BerElement* ber = nullptr;
        for (char* a = ldap_first_attribute(ld, e, &ber); a; a = ldap_next_attribute(ld, e, ber)) {
            berval** values = ldap_get_values_len(ld, e, a);
            if (strcasecmp(a, "uniqueMember") == 0)
                members = ldap_count_values_len(values);
            ldap_value_free_len(values);
            ldap_memfree(a);
        }
        ber_free(ber, 0);
    }
    ldap_msgfree(res);
    return members;
}

LDAP* plainConnect(const char* url) {
    LDAP* ld = nullptr;
    if (ldap_initialize(&ld, url) != LDAP_SUCCESS)
        return nullptr;
    int version = LDAP_VERSION3;
    ldap_set_option(ld, LDAP_OPT_PROTOCOL_VERSION, &version);
    berval anonymous = {0, nullptr};
    if (ldap_sasl_bind_s(ld, nullptr, LDAP_SASL_SIMPLE, &anonymous, nullptr, nullptr, nullptr) != LDAP_SUCCESS) {
        ldap_unbind_ext_s(ld, nullptr, nullptr);
        return nullptr;
    }
    return ld;
}

int runOnce(const std::string& mode, const char* url, const char* dn) {
    if (mode == "plain") {
        LDAP* ld = plainConnect(url);
        long n = ld ? plainRead(ld, dn) : -1;
        if (ld)
            ldap_unbind_ext_s(ld, nullptr, nullptr);
        return n == kMembers ? 0 : 1;
    }
    LdapError err;
    Ldap ldap(err, url);
    if (err.code() != 0)
        return 1;
    LdapEntry entry(&ldap);
    LdapError r = entry.retrieve(dn);
    return r.code() == 0 && entry.attributes().numListItems("uniqueMember") == kMembers ? 0 : 1;
}

void BM_RetrieveOnOpenConnection(benchmark::State& state) {
    LdapError err;
    Ldap ldap(err, gServer->url("o=QuorvaneRoot").c_str());
    if (err.code() != 0) {
        state.SkipWithError("cannot connect");
        return;
    }
    LdapEntry entry(&ldap);
    for (auto _ : state) {
        LdapError r = entry.retrieve(kGroup);
        if (r.code() != 0 || entry.attributes().numListItems("uniqueMember") != kMembers) {
            state.SkipWithError("retrieve failed");
            return;
        }
    }
}
BENCHMARK(BM_RetrieveOnOpenConnection)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5);

void BM_PlainLibldapOnOpenConnection(benchmark::State& state) {
    LDAP* ld = plainConnect(gServer->url().c_str());
    if (!ld) {
        state.SkipWithError("cannot connect");
        return;
    }
    for (auto _ : state) {
        if (plainRead(ld, kGroup) != kMembers) {
            state.SkipWithError("search failed");
            break;
        }
    }
    ldap_unbind_ext_s(ld, nullptr, nullptr);
}
BENCHMARK(BM_PlainLibldapOnOpenConnection)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5);

// Runs argv with standard output on /dev/null and waits for it; false when
// it fails. Its wall time goes to *seconds, its peak resident set to *peakKiB.
//
// A child's peak counts the memory of the process it was forked from, so
// runs go through a small fresh process (`--measure`) whose child is the
// program measured.
bool measure(const std::vector<std::string>& args, double* seconds, long* peakKiB) {
    timespec start{}, end{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    pid_t pid = fork();
    if (pid < 0)
        return false;
    if (pid == 0) {
        int null = open("/dev/null", O_WRONLY);
        if (null < 0 || dup2(null, 1) < 0)
            _exit(127);
        std::vector<char*> argv;
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid)
        return false;
    clock_gettime(CLOCK_MONOTONIC, &end);
    *seconds = static_cast<double>(end.tv_sec - start.tv_sec) + (end.tv_nsec - start.tv_nsec) * 1e-9;
    *peakKiB = usage.ru_maxrss;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// `--measure ARGS...`: runs ARGS once and prints "seconds peak-KiB".
int runMeasured(int argc, char** argv) {
    std::vector<std::string> args(argv, argv + argc);
    double seconds = 0;
    long peak = 0;
    if (!measure(args, &seconds, &peak))
        return 1;
    std::printf("%.9f %ld\n", seconds, peak);
    return 0;
}

void runProcess(benchmark::State& state, const std::vector<std::string>& args) {
    std::string cmd = "'" + gSelf + "' --measure";
    for (const std::string& a : args)
        cmd += " '" + a + "'";
    long most = 0;
    for (auto _ : state) {
        FILE* out = popen(cmd.c_str(), "r");
        double seconds = 0;
        long peak = 0;
        bool ok = out && std::fscanf(out, "%lf %ld", &seconds, &peak) == 2;
        if (out)
            ok = pclose(out) == 0 && ok;
        if (!ok) {
            state.SkipWithError("child failed");
            return;
        }
        state.SetIterationTime(seconds);
        most = peak > most ? peak : most;
    }
    state.counters["peak_kib"] = static_cast<double>(most);
}

void BM_RetrieveProcess(benchmark::State& state) {
    runProcess(state, {gSelf, "--once", "ours", gServer->url("o=QuorvaneRoot"), kGroup});
}
BENCHMARK(BM_RetrieveProcess)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(0.5);

void BM_PlainLibldapProcess(benchmark::State& state) {
    runProcess(state, {gSelf, "--once", "plain", gServer->url(), kGroup});
}
BENCHMARK(BM_PlainLibldapProcess)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(0.5);

void BM_LdapsearchProcess(benchmark::State& state) {
    runProcess(state, {"ldapsearch", "-x", "-LLL", "-H", gServer->url(), "-b", kGroup, "-s", "base"});
}
BENCHMARK(BM_LdapsearchProcess)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(0.5);

}  // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::strcmp(argv[1], "--once") == 0)
        return runOnce(argv[2], argv[3], argv[4]);
    if (argc > 2 && std::strcmp(argv[1], "--measure") == 0)
        return runMeasured(argc - 2, argv + 2);
    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
    if (n <= 0)
        return 1;
    self[n] = '\0';
    gSelf = self;
    benchmark::Initialize(&argc, argv);
    qvtest::SlapdOptions options;
    options.database("o=QuorvaneRoot").ldif(groupLdif());
    gServer.reset(new qvtest::SlapdServer(options));
    std::string why;
    if (!gServer->start(&why)) {
        std::fprintf(stderr, "cannot start slapd: %s\n", why.c_str());
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    gServer.reset();
    return 0;
}
