// Cost per line of reading and writing settings files, and per item of
// long NVPair lists, at growing sizes: the per-unit figures should stay flat.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "setup/text/NVPair.h"
#include "setup/text/SettingsTree.h"

namespace {

std::string scratchPath(const char* what, long n)
{
    return "/tmp/bench_settings_" + std::to_string(getpid()) + "_" + what + "_" +
           std::to_string(n) + ".inf";
}

// n pair lines, with a list line every 50 lines, a capability every 70 and a
// section header every 1,000.
std::string makeFile(long n)
{
    std::string p = scratchPath("in", n);
    FILE* f = fopen(p.c_str(), "w");
    for (long i = 0; i < n; ++i) {
        if (i % 1000 == 999)
            fprintf(f, "\n[Section%ld]\n", i / 1000);
        if (i % 50 == 49)
            fprintf(f, "List%ld:   a%ld,b%ld,c%ld\n", i, i, i, i);
        else if (i % 70 == 69)
            fprintf(f, "flag%ld ? true\n", i);
        else
            fprintf(f, "Key%ld = value number %ld of the file\n", i, i);
    }
    fclose(f);
    return p;
}

void perUnit(benchmark::State& state, long units)
{
    state.counters["time_per_unit"] = benchmark::Counter(
        static_cast<double>(units),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_ParseFile(benchmark::State& state)
{
    long n = state.range(0);
    std::string in = makeFile(n);
    for (auto _ : state) {
        ADM_piTree* t = ADM_pi_init(in.c_str());
        benchmark::DoNotOptimize(t);
        ADM_pi_done(t);
    }
    perUnit(state, n);
    unlink(in.c_str());
}

void BM_WriteFile(benchmark::State& state)
{
    long n = state.range(0);
    std::string in = makeFile(n);
    std::string out = scratchPath("out", n);
    ADM_piTree* t = ADM_pi_init(in.c_str());
    for (auto _ : state) {
        if (ADM_pi_write(t, out.c_str()) != 0)
            state.SkipWithError("write failed");
    }
    perUnit(state, n);
    ADM_pi_done(t);
    unlink(in.c_str());
    unlink(out.c_str());
}

std::vector<std::string> makeItems(long n)
{
    std::vector<std::string> items;
    items.reserve(static_cast<size_t>(n));
    for (long i = 0; i < n; ++i)
        items.push_back("uid=member" + std::to_string(i) + ",ou=People,dc=test");
    return items;
}

void fill(NVPair& nv, const std::vector<std::string>& items)
{
    for (const std::string& item : items)
        nv.add("uniqueMember", item.c_str());
}

void BM_ListAdd(benchmark::State& state)
{
    long n = state.range(0);
    std::vector<std::string> items = makeItems(n);
    for (auto _ : state) {
        NVPair nv;
        fill(nv, items);
        benchmark::DoNotOptimize(nv.numListItems("uniqueMember"));
    }
    perUnit(state, n);
}

void BM_ListInList(benchmark::State& state)
{
    long n = state.range(0);
    std::vector<std::string> items = makeItems(n);
    NVPair nv;
    fill(nv, items);
    for (auto _ : state) {
        long found = 0;
        for (const std::string& item : items)
            found += nv.inList("UNIQUEMEMBER", item.c_str());
        if (found != n)
            state.SkipWithError("item missing");
    }
    perUnit(state, n);
}

void BM_ListGetItems(benchmark::State& state)
{
    long n = state.range(0);
    std::vector<std::string> items = makeItems(n);
    NVPair nv;
    fill(nv, items);
    for (auto _ : state) {
        char** copy = nv.getListItems("uniqueMember");
        benchmark::DoNotOptimize(copy);
        NVPair::freeListItems(copy);
    }
    perUnit(state, n);
}

}  // namespace

BENCHMARK(BM_ParseFile)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteFile)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListAdd)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListInList)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListGetItems)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
