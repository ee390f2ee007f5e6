// Reading a 100,000-entry LDIF file with LdifEntry, next to OpenLDAP's own
// LDIF parser on the same file (ldapmodify -n parses and prints each record
// without contacting a server).
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "setup/ldap/LdifEntry.h"

namespace {

constexpr int kEntries = 100000;

// A person entry of the size a directory export has: a folded description
// and a Base64 value among a dozen lines.
std::string makeFile() {
    static std::string path;
    if (!path.empty())
        return path;
    char pattern[] = "/tmp/bench_ldif_XXXXXX";
    int fd = mkstemp(pattern);
    if (fd < 0)
        std::abort();
    close(fd);
    path = pattern;
    std::ofstream out(path);
    out << "# generated people\n\n";
    for (int i = 0; i < kEntries; ++i) {
        std::string n = std::to_string(i);
        out << "dn: uid=user" << n << ", ou=People, o=QuorvaneRoot\n"
            << "changetype: add\n"
            << "objectClass: top\nobjectClass: person\nobjectClass: organizationalPerson\n"
            << "objectClass: inetOrgPerson\n"
            << "uid: user" << n << "\ncn: User Number " << n << "\nsn: Number" << n << "\n"
            << "mail: user" << n << "@example.com\ntelephoneNumber: +1 555 " << (i % 10000) << "\n"
            << "description: A generated person entry whose description is long enough to be "
               "fol\n ded over two lines by the export tool, number "
            << n << "\n"
            << "userPassword:: e1NTSEF9c2FsdGVkaGFzaHZhbHVlZm9ydGhlYmVuY2htYXJr\n\n";
    }
    if (!out)
        std::abort();
    return path;
}

void BM_LdifEntryReadsFile(benchmark::State& state) {
    std::string path = makeFile();
    for (auto _ : state) {
        LdifEntry ldif(path.c_str());
        int entries = 0;
        while (ldif.nextEntry() == 0)
            ++entries;
        if (entries != kEntries)
            state.SkipWithError("wrong entry count");
        benchmark::DoNotOptimize(entries);
    }
    state.SetItemsProcessed(state.iterations() * kEntries);
}

double childCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The parse runs in a child: its CPU time is read from the children's usage,
// so "cpu_ms" compares with the CPU column of the reader's benchmark.
void BM_LdapmodifyParsesFile(benchmark::State& state) {
    std::string command = "ldapmodify -n -f " + makeFile() + " > /dev/null";
    double before = childCpuSeconds();
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0)
            state.SkipWithError("ldapmodify failed");
    }
    state.counters["cpu_ms"] = (childCpuSeconds() - before) * 1000 / static_cast<double>(state.iterations());
    state.SetItemsProcessed(state.iterations() * kEntries);
}

// The machine is shared: the best of several repetitions is the figure that
// compares. Wall time, since ldapmodify's work is done in a child process.
double best(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

BENCHMARK(BM_LdifEntryReadsFile)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->Repetitions(7)
    ->UseRealTime()
    ->ComputeStatistics("min", best);
BENCHMARK(BM_LdapmodifyParsesFile)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->Repetitions(7)
    ->UseRealTime()
    ->ComputeStatistics("min", best);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::remove(makeFile().c_str());
    return 0;
}
