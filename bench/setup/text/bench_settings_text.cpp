// Cost per line of reading and writing settings files, and per item of
// long NVPair lists, at growing sizes, each beside its peer in the same run:
// reading beside a bare getline loop over the same file; list appends and
// lookups beside a std::unordered_set with ASCII case-folded hashing and
// equality (the lists' own semantics); getListItems beside copying a vector
// of strings into a strdup'ed array.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <strings.h>
#include <unordered_set>
#include <unistd.h>
#include <vector>

#include "setup/text/NVPair.h"
#include "setup/text/SettingsTree.h"

namespace {

std::string scratchPath(const char* what, long n) {
    return "/tmp/bench_settings_" + std::to_string(getpid()) + "_" + what + "_" + std::to_string(n) + ".inf";
}

// n pair lines, with a list line every 50 lines, a capability every 70 and a
// section header every 1,000.
std::string makeFile(long n) {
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

void perUnit(benchmark::State& state, long units) {
    state.counters["time_per_unit"] = benchmark::Counter(
        static_cast<double>(units), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_ParseFile(benchmark::State& state) {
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

// The floor for reading: every line of the same file, and nothing done with it.
void BM_GetlineLoop(benchmark::State& state) {
    long n = state.range(0);
    std::string in = makeFile(n);
    for (auto _ : state) {
        FILE* f = fopen(in.c_str(), "r");
        char* line = nullptr;
        size_t capacity = 0;
        long lines = 0;
        while (getline(&line, &capacity, f) >= 0)
            ++lines;
        free(line);
        fclose(f);
        benchmark::DoNotOptimize(lines);
    }
    perUnit(state, n);
    unlink(in.c_str());
}

void BM_WriteFile(benchmark::State& state) {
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

std::vector<std::string> makeItems(long n) {
    std::vector<std::string> items;
    items.reserve(static_cast<size_t>(n));
    for (long i = 0; i < n; ++i)
        items.push_back("uid=member" + std::to_string(i) + ",ou=People,dc=test");
    return items;
}

void fill(NVPair& nv, const std::vector<std::string>& items) {
    for (const std::string& item : items)
        nv.add("uniqueMember", item.c_str());
}

// The lists' peer: a hash set whose hash and equality fold ASCII letters.
struct FoldedHash {
    size_t operator()(const std::string& s) const {
        uint64_t h = 0xcbf29ce484222325ull;
        for (unsigned char c : s) {
            if (c >= 'A' && c <= 'Z')
                c = static_cast<unsigned char>(c + ('a' - 'A'));
            h = (h ^ c) * 0x100000001b3ull;
        }
        return static_cast<size_t>(h);
    }
};

struct FoldedEqual {
    bool operator()(const std::string& a, const std::string& b) const {
        return a.size() == b.size() && strcasecmp(a.c_str(), b.c_str()) == 0;
    }
};

using FoldedSet = std::unordered_set<std::string, FoldedHash, FoldedEqual>;

// Lookups in insertion order, or in a shuffled order that defeats locality.
std::vector<std::string> lookupOrder(const std::vector<std::string>& items, bool shuffled) {
    std::vector<std::string> order = items;
    if (shuffled)
        std::shuffle(order.begin(), order.end(), std::mt19937(42));
    return order;
}

void BM_SetInsert(benchmark::State& state) {
    long n = state.range(0);
    std::vector<std::string> items = makeItems(n);
    for (auto _ : state) {
        FoldedSet set;
        for (const std::string& item : items)
            set.insert(item);
        benchmark::DoNotOptimize(set.size());
    }
    perUnit(state, n);
}

void BM_SetFind(benchmark::State& state) {
    long n = state.range(0);
    std::vector<std::string> items = makeItems(n);
    FoldedSet set(items.begin(), items.end());
    std::vector<std::string> order = lookupOrder(items, state.range(1) != 0);
    for (auto _ : state) {
        long found = 0;
        for (const std::string& item : order)
            found += static_cast<long>(set.count(item));
        if (found != n)
            state.SkipWithError("item missing");
    }
    perUnit(state, n);
}

// The floor for getListItems: copying the same texts out of a vector.
void BM_VectorStrdupCopy(benchmark::State& state) {
    long n = state.range(0);
    std::vector<std::string> items = makeItems(n);
    for (auto _ : state) {
        char** copy = static_cast<char**>(calloc(items.size() + 1, sizeof(char*)));
        for (size_t i = 0; i < items.size(); ++i)
            copy[i] = strdup(items[i].c_str());
        benchmark::DoNotOptimize(copy);
        NVPair::freeListItems(copy);
    }
    perUnit(state, n);
}

void BM_ListAdd(benchmark::State& state) {
    long n = state.range(0);
    std::vector<std::string> items = makeItems(n);
    for (auto _ : state) {
        NVPair nv;
        fill(nv, items);
        benchmark::DoNotOptimize(nv.numListItems("uniqueMember"));
    }
    perUnit(state, n);
}

void BM_ListInList(benchmark::State& state) {
    long n = state.range(0);
    std::vector<std::string> items = makeItems(n);
    NVPair nv;
    fill(nv, items);
    std::vector<std::string> order = lookupOrder(items, state.range(1) != 0);
    for (auto _ : state) {
        long found = 0;
        for (const std::string& item : order)
            found += nv.inList("UNIQUEMEMBER", item.c_str());
        if (found != n)
            state.SkipWithError("item missing");
    }
    perUnit(state, n);
}

void BM_ListGetItems(benchmark::State& state) {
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

// Lookups take a second argument: 0 in insertion order, 1 shuffled.
BENCHMARK(BM_ParseFile)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GetlineLoop)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteFile)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListAdd)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SetInsert)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListInList)->ArgsProduct({{1000, 10000, 100000}, {0, 1}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SetFind)->ArgsProduct({{1000, 10000, 100000}, {0, 1}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListGetItems)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VectorStrdupCopy)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
