// Cost per attribute name of reading one entry with very many distinct
// names, from 1,000 to 100,000: through LdapEntry from a scripted server
// (the network included), and through LdifEntry from a file. Flat per-name
// figures mean the reading is linear in the size of the entry.
#include "setup/ldap/Ldap.h"
#include "setup/ldap/LdapEntry.h"
#include "setup/ldap/LdifEntry.h"
#include "tests/support/LdapPeer.h"
#include "tests/support/ScratchDir.h"

#include <benchmark/benchmark.h>

#include <fstream>
#include <map>
#include <memory>
#include <string>

namespace {

// Distinct for every i, so the number of names read back can be compared with the number written.
std::string nameAt(long i) { return "attr" + std::to_string(i); }

// Each iteration builds a fresh LdapEntry, so retrieving, one lookup and the release of the entry
// are all measured; peer and connection are set up once before.
void BM_EntryNames(benchmark::State& state) {
    const long names = state.range(0);
    qvtest::LdapPeer peer;
    qvtest::PeerEntry wide{"cn=wide, o=x", {}};
    for (long i = 0; i < names; ++i)
        wide.attrs.push_back({nameAt(i), {"v"}});
    peer.addEntry(wide);
    if (!peer.start()) {
        state.SkipWithError("peer did not start");
        return;
    }
    LdapError err;
    Ldap ldap(err, peer.url("o=x").c_str());
    if (err.code() != 0) {
        state.SkipWithError("no connection");
        return;
    }
    for (auto _ : state) {
        LdapEntry e(&ldap);
        // One list per distinct name is expected, so a dropped or merged name ends the run instead
        // of making it look faster.
        if (e.retrieve("cn=wide, o=x").code() != 0 || e.attributes().numList() != names) {
            state.SkipWithError("entry not read whole");
            return;
        }
        // Looks up a name from the middle, attr500 of 1,000, and keeps the compiler from dropping
        // the result.
        benchmark::DoNotOptimize(e.getAttribute(nameAt(names / 2).c_str()));
    }
    // Names times iterations over time, inverted, gives seconds per name: 1,000 names in 2 ms show
    // as 2 microseconds.
    state.counters["per_name"] =
        benchmark::Counter(static_cast<double>(names), benchmark::Counter::kIsIterationInvariantRate |
                                                           benchmark::Counter::kInvert);
}
BENCHMARK(BM_EntryNames)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_LdifNames(benchmark::State& state) {
    const long names = state.range(0);
    qvtest::ScratchDir dir("bench_ldif_names");
    std::string path = dir / "wide.ldif";
    {
        // The inner block closes the stream, so the file is complete on disk before the first
        // read.
        std::ofstream out(path);
        out << "dn: cn=wide, o=x\n";
        for (long i = 0; i < names; ++i)
            out << nameAt(i) << ": v\n";
    }
    for (auto _ : state) {
        LdifEntry ldif;
        // The dn line is listed as a name too, hence one more than was generated.
        if (ldif.read(path.c_str()) != 0 || ldif.numList() != names + 1) {
            state.SkipWithError("entry not read whole");
            return;
        }
    }
    state.counters["per_name"] =
        benchmark::Counter(static_cast<double>(names), benchmark::Counter::kIsIterationInvariantRate |
                                                           benchmark::Counter::kInvert);
}
BENCHMARK(BM_LdifNames)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
