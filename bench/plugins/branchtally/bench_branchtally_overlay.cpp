// The overlay against slapd without it and against the SLAPI plug-in, side
// by side in one server: 8 clients, two nested counters above every entry.
// Each iteration runs every variant of one workload in turn, so a change in
// the machine's load meets all of them; the ratios (operations per second
// with the counter / without) are reported as counters, with and without a
// disk sync per write (dbnosync).
#include "tests/plugins/branchtally/TallyClient.h"
#include "tests/support/SlapdSandbox.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kClients = 8;

const char* const kVariants[] = {"plain", "overlay", "slapi"};

std::string tree(const std::string& suffix) {
    return "dn: " + suffix + "\nobjectClass: organization\no: " + suffix.substr(2) + "\n\n" + "dn: ou=region," +
           suffix + "\nobjectClass: organizationalUnit\nobjectClass: qvTallyBranch\nou: region\n\n" +
           "dn: ou=unit,ou=region," + suffix + "\nobjectClass: organizationalUnit\nobjectClass: qvTallyBranch\n" +
           "ou: unit\n\n" + "dn: ou=other,ou=region," + suffix +
           "\nobjectClass: organizationalUnit\nobjectClass: qvTallyBranch\nou: other\n\n" + "dn: cn=loader," + suffix +
           "\nobjectClass: person\ncn: loader\nsn: loader\nuserPassword: loader-secret\n";
}

std::string suffixOf(const char* variant, bool sync) { return std::string("o=") + (sync ? "" : "fast") + variant; }

qvtest::SlapdServer& server() {
    static std::unique_ptr<qvtest::SlapdServer> s;
    static qvtest::ScratchDir logs("qv-bench-overlay");
    if (!s) {
        qvtest::SlapdOptions o;
        o.rootDN = "cn=admin,o=plain";
        o.sizeLimit = 1000000;  // the recounts read whole branches
        o.schema(std::string(QV_SOURCE_DIR) + "/tests/plugins/branchtally/slapd/branchtally-test.schema");
        o.globalLines.push_back(std::string("moduleload ") + BRANCHTALLY_OVERLAY_PATH);
        o.globalLines.push_back("pluginlog " + (logs / "plugin.log"));
        for (bool sync : {true, false})
            for (const char* v : kVariants) {
                std::string suffix = suffixOf(v, sync);
                o.database(suffix).ldif(tree(suffix));
                if (!sync)
                    o.configLine("dbnosync");
                if (std::string(v) != "plain")
                    o.configLine("rootdn \"cn=admin," + suffix + "\"");  // for the plug-in's internal writes
                if (std::string(v) == "overlay")
                    for (const char* l :
                         {"overlay branchtally", "branchtally-counter-attribute qvTallyCount",
                          "branchtally-counter-class qvTallyBranch", "branchtally-counted-class qvTallied"})
                        o.configLine(l);
                if (std::string(v) == "slapi")
                    o.configLine(std::string("plugin postoperation ") + BRANCHTALLY_PATH +
                                 " QVSubtreeEntryCounterPostOp_Init " + tally::kArgs);
            }
        s = std::make_unique<qvtest::SlapdServer>(o);
        std::string why;
        if (!s->start(&why)) {
            std::fprintf(stderr, "slapd: %s\n", why.c_str());
            std::exit(1);
        }
    }
    return *s;
}

tally::Client loader(const std::string& suffix) {
    return tally::Client(server().url(), "cn=loader," + suffix, "loader-secret");
}

// Runs body(client, thread) on kClients connections at once; seconds taken, < 0 on a failure.
double concurrently(const std::string& suffix, const std::function<bool(tally::Client&, int)>& body) {
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    auto start = std::chrono::steady_clock::now();
    for (int t = 0; t < kClients; ++t)
        threads.emplace_back([&, t] {
            tally::Client c = loader(suffix);
            if (!c.ok() || !body(c, t))
                ++failures;
        });
    for (auto& t : threads)
        t.join();
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return failures ? -1 : s;
}

using Workload = std::function<bool(tally::Client&, const std::string& suffix, int thread, int run)>;

// Each variant once per iteration, in an order that turns from one iteration
// to the next; counters: ops/s of each, and the ratios as the median of the
// iterations' own ratios (a change in the machine's load within one
// iteration meets all three variants, one between iterations none).
void sideBySide(benchmark::State& state, bool sync, int opsPerClient, const Workload& w) {
    static std::atomic<int> runs{0};
    (void)server();  // started here, before any client thread asks for it
    double seconds[3] = {0, 0, 0};
    std::vector<double> ratios[3];
    for (auto _ : state) {
        int run = runs++;
        double took[3] = {0, 0, 0};
        for (int k = 0; k < 3; ++k) {
            int v = (k + run) % 3;
            std::string suffix = suffixOf(kVariants[v], sync);
            double s = concurrently(suffix, [&](tally::Client& c, int t) { return w(c, suffix, t, run); });
            if (s < 0)
                return state.SkipWithError((std::string("an operation failed: ") + kVariants[v]).c_str());
            took[v] = s;
            seconds[v] += s;
        }
        for (int v = 1; v < 3; ++v)
            ratios[v].push_back(took[0] / took[v]);
    }
    double ops = static_cast<double>(state.iterations()) * kClients * opsPerClient;
    for (int v = 0; v < 3; ++v)
        state.counters[std::string(kVariants[v]) + "_ops_s"] = ops / seconds[v];
    auto median = [](std::vector<double> r) {
        std::sort(r.begin(), r.end());
        return r.empty() ? 0.0 : r[r.size() / 2];
    };
    state.counters["overlay_ratio"] = median(ratios[1]);
    state.counters["slapi_ratio"] = median(ratios[2]);
    // the overlay against the plug-in, iteration by iteration
    std::vector<double> versus;
    for (std::size_t i = 0; i < ratios[1].size(); ++i)
        versus.push_back(ratios[1][i] / ratios[2][i]);
    state.counters["overlay_vs_slapi"] = median(versus);
    // every counter of the counting variants equals its recount afterwards
    for (int v = 1; v < 3; ++v) {
        tally::Client c = loader(suffixOf(kVariants[v], sync));
        for (const char* b : {"ou=unit,ou=region,", "ou=region,", "ou=other,ou=region,"}) {
            std::string dn = b + suffixOf(kVariants[v], sync);
            long stored = std::max(0L, c.counter(dn)), found = c.recount(dn);
            if (stored != found)
                return state.SkipWithError(("counter not exact: " + dn + " holds " + std::to_string(stored) + ", " +
                                            std::to_string(found) + " below")
                                               .c_str());
        }
    }
}

std::string name(const std::string& tag, int run, int t, int i, const std::string& parent) {
    return "cn=" + tag + std::to_string(run) + "-" + std::to_string(t) + "-" + std::to_string(i) + "," + parent;
}

constexpr int kAdds = 400;
void BM_CountedAdds(benchmark::State& state, bool sync) {
    sideBySide(state, sync, kAdds, [](tally::Client& c, const std::string& suffix, int t, int run) {
        for (int i = 0; i < kAdds; ++i)
            if (c.addPerson(name("a", run, t, i, "ou=unit,ou=region," + suffix), "a", true) != 0)
                return false;
        return true;
    });
}

constexpr int kRounds = 150;  // 2 adds and 1 delete each
void BM_AddAddDelete(benchmark::State& state, bool sync) {
    sideBySide(state, sync, kRounds * 3, [](tally::Client& c, const std::string& suffix, int t, int run) {
        std::string unit = "ou=unit,ou=region," + suffix;
        for (int i = 0; i < kRounds; ++i) {
            std::string a = name("m", run, t, 2 * i, unit), b = name("m", run, t, 2 * i + 1, unit);
            if (c.addPerson(a, "m", true) != 0 || c.addPerson(b, "m", true) != 0 || c.remove(a) != 0)
                return false;
        }
        return true;
    });
}

constexpr int kMoves = 200;  // counted leaves moved between the two inner counters
void BM_Moves(benchmark::State& state, bool sync) {
    sideBySide(state, sync, kMoves, [](tally::Client& c, const std::string& suffix, int t, int run) {
        std::string unit = "ou=unit,ou=region," + suffix, other = "ou=other,ou=region," + suffix;
        std::string cn = "mv" + std::to_string(run) + "-" + std::to_string(t);
        if (c.addPerson("cn=" + cn + "," + unit, cn, true) != 0)
            return false;
        for (int i = 0; i < kMoves; ++i)
            if (c.rename("cn=" + cn + "," + (i % 2 ? other : unit), "cn=" + cn, i % 2 ? unit : other) != 0)
                return false;
        return true;
    });
}

}  // namespace

BENCHMARK_CAPTURE(BM_CountedAdds, disk_sync, true)->Iterations(7)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CountedAdds, dbnosync, false)->Iterations(7)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_AddAddDelete, disk_sync, true)->Iterations(7)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_AddAddDelete, dbnosync, false)->Iterations(7)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Moves, disk_sync, true)->Iterations(7)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Moves, dbnosync, false)->Iterations(7)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
