// The plug-in in slapd: counted adds from 8 clients with the plug-in loaded and
// without, in one server; and reading a branch's count from its counter
// against counting the branch with a subtree search, at 100,000 entries.
#include "tests/plugins/branchtally/TallyClient.h"
#include "tests/support/SlapdSandbox.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// The read benchmark fills its branch with kBigBranch / kClients adds from each client, 100000 / 8
// = 12500, so kClients has to divide kBigBranch evenly or the branch ends up short of the number
// checked.
constexpr int kClients = 8;
// One iteration of the counted adds puts 8 * 1000 = 8000 entries into the branch. They are not
// removed afterwards, so later iterations and benchmarks start from a fuller branch and measure
// against the counter's value at that moment.
constexpr int kAddsPerClient = 1000;
constexpr int kBigBranch = 100000;

using tally::kArgs;

// An ordinary user, so that both databases check the same access rules.
class Client : public tally::Client {
public:
    // Binds as the loader entry of o=counted whichever database is being measured. That entry
    // exists in no other tree, so o=counted has to stay in the server even when only the other
    // suffixes are run.
    explicit Client(const qvtest::SlapdServer& s) : tally::Client(s.url(), "cn=loader,o=counted", "loader-secret") {}
    // Gets the number by searching with the class that the counted adds carry, independently of
    // the stored counter, so it can serve as a check on it.
    long subtreeCount(const std::string& dn) { return count(dn, "(objectClass=qvTallied)"); }
};

// Two nested counters above ou=unit, a third (ou=east) beside them; with
// `groups` each is a counter of the second plug-in line too.
std::string tree(const std::string& suffix, bool groups = false) {
    // Begins with a line break and ends without one, because it is spliced in between an
    // objectClass line and the line break that starts the ou line.
    std::string classes = groups ? "\nobjectClass: qvTallyBranch\nobjectClass: qvGroupBranch" : "\nobjectClass: qvTallyBranch";
    // substr(2) cuts off the leading "o=", so "o=counted" gives the attribute value "counted"; a
    // suffix of another form would give a wrong o value. The text ends with a single line break,
    // so whoever appends a record must add the blank line first.
    return "dn: " + suffix + "\nobjectClass: organization\no: " + suffix.substr(2) + "\n\n" + "dn: ou=region," +
           suffix + "\nobjectClass: organizationalUnit" + classes + "\nou: region\n\n" + "dn: ou=unit,ou=region," +
           suffix + "\nobjectClass: organizationalUnit" + classes + "\nou: unit\n\n" + "dn: ou=east," + suffix +
           "\nobjectClass: organizationalUnit" + classes + "\nou: east\n\n" + "dn: ou=big,ou=region," + suffix +
           "\nobjectClass: organizationalUnit\nobjectClass: qvTallyBranch\nou: big\n";
}

// Attribute, branch class and required class all have names of their own, so this line's counts
// stay apart from those of the kArgs line on the same branches.
const char* kGroupArgs =
    "counterAttribute=qvGroupCount counterObjectClass=qvGroupBranch requiredObjectClass=qvGrouped";

// Starts one slapd on the first call and hands the same one to every later caller, so all
// benchmarks share its databases and what earlier ones left in them. The test of s takes no lock.
qvtest::SlapdServer& server() {
    static std::unique_ptr<qvtest::SlapdServer> s;
    if (!s) {
        qvtest::SlapdOptions o;
        o.rootDN = "cn=admin,o=counted";  // the plug-in's internal writes need a root DN
        // Has to stay above kBigBranch: subtreeCount matches 100,000 entries in one search, and a
        // lower limit would cut it short.
        o.sizeLimit = 1000000;
        o.schema(std::string(QV_SOURCE_DIR) + "/tests/plugins/branchtally/slapd/branchtally-test.schema");
        // The loader is added to this tree only. The line break before its dn line makes the blank
        // line that separates LDIF records.
        o.database("o=counted")
            .configLine(std::string("plugin postoperation ") + BRANCHTALLY_PATH + " QVSubtreeEntryCounterPostOp_Init " +
                        kArgs)
            .ldif(tree("o=counted") + "\ndn: cn=loader,o=counted\nobjectClass: person\ncn: loader\nsn: loader\n"
                                      "userPassword: loader-secret\n");
        // The same tree with no plug-in line, so a run here differs from one in o=counted by the
        // plug-in's work.
        o.database("o=plain").ldif(tree("o=plain"));
        // The same pair without a disk sync per write: what the plug-in costs in work.
        o.database("o=fastcounted")
            .configLine("dbnosync")
            .configLine("rootdn \"cn=admin,o=fastcounted\"")
            .configLine(std::string("plugin postoperation ") + BRANCHTALLY_PATH + " QVSubtreeEntryCounterPostOp_Init " +
                        kArgs)
            .ldif(tree("o=fastcounted"));
        // The counterpart of o=fastcounted: dbnosync again, and no plug-in.
        o.database("o=fastplain").configLine("dbnosync").ldif(tree("o=fastplain"));
        // Two plug-in lines on one database: people and groups below the same branches.
        o.database("o=twocounted")
            .configLine("dbnosync")
            .configLine("rootdn \"cn=admin,o=twocounted\"")
            .configLine(std::string("plugin postoperation ") + BRANCHTALLY_PATH + " QVSubtreeEntryCounterPostOp_Init " +
                        kArgs)
            .configLine(std::string("plugin postoperation ") + BRANCHTALLY_PATH + " QVSubtreeEntryCounterPostOp_Init " +
                        kGroupArgs)
            .ldif(tree("o=twocounted", true));
        // The static pointer keeps the server alive until the process ends. If it does not start,
        // no benchmark can run, so the whole process exits instead of reporting one error per
        // benchmark.
        s = std::make_unique<qvtest::SlapdServer>(o);
        std::string why;
        if (!s->start(&why)) {
            std::fprintf(stderr, "slapd: %s\n", why.c_str());
            std::exit(1);
        }
    }
    return *s;
}

// Adds `perClient` entries from each of `clients` connections; false on any failure.
bool addConcurrently(const std::string& parent, const std::string& tag, int clients, int perClient,
                     bool groups = false) {
    // Shared by all threads, hence atomic. It is read only after the joins, which also keep the
    // references captured by the threads valid.
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < clients; ++t)
        threads.emplace_back([&, t] {
            // Each thread opens its own connection, so the adds really overlap in the server.
            // Callers that time this function include the connecting.
            Client c(server());
            if (!c.ok()) {
                ++failures;
                return;
            }
            for (int i = 0; i < perClient; ++i) {
                // Tag, thread and index make the name unique, such as r0-3-17. The tag must be new
                // for every call on the same parent, since adding an existing name fails.
                std::string cn = tag + "-" + std::to_string(t) + "-" + std::to_string(i);
                // With groups the entry carries both required classes, so each of the two plug-in
                // lines has to count it.
                int rc = groups ? c.add("cn=" + cn + "," + parent,
                                        {{"objectClass", {"person", "qvTallied", "qvGrouped"}}, {"cn", {cn}}, {"sn", {cn}}})
                                : c.addPerson("cn=" + cn + "," + parent, cn, true);
                if (rc != 0)
                    ++failures;
            }
        });
    for (auto& t : threads)
        t.join();
    return failures == 0;
}

// The 100,000 entries of the read benchmark are added through the plug-in
// into the database without disk syncs.

// Counted adds per second, until the counters have caught up (the server runs
// the plug-in after answering each add).
void BM_CountedAdds(benchmark::State& state, const char* suffix, bool counted, bool groups = false) {
    // Static, so the number goes on across iterations and across all the captures below, and no
    // name is used twice in a database.
    static std::atomic<int> run{0};
    std::string unit = std::string("ou=unit,ou=region,") + suffix;
    // Constructed before the client threads exist, so the server is started from this thread
    // alone. The same connection then polls the counters.
    Client probe(server());
    for (auto _ : state) {
        // Read before the clock starts. A negative result is taken as zero, so that the target
        // below is right for a branch that has no count yet.
        long before = counted ? std::max(0L, probe.counter(unit)) : 0;
        auto start = std::chrono::steady_clock::now();
        if (!addConcurrently(unit, "r" + std::to_string(run++), kClients, kAddsPerClient, groups)) {
            state.SkipWithError("an add failed");
            break;
        }
        if (counted) {
            // With the counter at 8000 from the iteration before, this waits for 8000 + 8 * 1000 =
            // 16000.
            long want = before + kClients * kAddsPerClient;
            auto deadline = start + std::chrono::seconds(120);
            // The unit's counter must match exactly. The region also stands above ou=big, so its
            // count may be higher than the unit's and only has to reach the target.
            while (probe.counter(unit) != want || probe.counter(std::string("ou=region,") + suffix) < want) {
                if (std::chrono::steady_clock::now() > deadline)
                    return state.SkipWithError("counters did not catch up");
                // Keeps the polling from loading the server with reads; the time measured can run
                // over by about one such pause.
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        }
        // Covers the adds and the wait for the counters, but not the read of the starting value.
        // This is why the captures use manual time.
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    state.SetItemsProcessed(state.iterations() * kClients * kAddsPerClient);
}
// The iteration count is fixed, so this leaves 3 * 8000 = 24000 entries in the branch, however
// fast the machine is.
BENCHMARK_CAPTURE(BM_CountedAdds, with_plugin, "o=counted", true)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CountedAdds, without_plugin, "o=plain", false)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CountedAdds, with_plugin_nosync, "o=fastcounted", true)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CountedAdds, without_plugin_nosync, "o=fastplain", false)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
// Entries that count in both lines: against one line above, two cost no
// more than the two would one at a time.
BENCHMARK_CAPTURE(BM_CountedAdds, two_plugin_lines_nosync, "o=twocounted", true, true)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

// Runs `body(client, thread)` on each of `clients` connections at once; false
// on any failure.
bool concurrently(int clients, const std::function<bool(Client&, int)>& body) {
    // A body stops at its own first failure while the other clients run on to their end; the
    // result is known only after all have been joined.
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < clients; ++t)
        threads.emplace_back([&, t] {
            // Connecting happens inside the thread and so counts into the time of callers that
            // have started their clock.
            Client c(server());
            if (!c.ok() || !body(c, t))
                ++failures;
        });
    for (auto& t : threads)
        t.join();
    return failures == 0;
}

// Waits until both counters above the unit read `want`.
bool caughtUp(Client& probe, const std::string& suffix, long want) {
    // Both counters must equal the same number, which holds only while ou=unit has all the counted
    // entries below ou=region. The benchmarks that fill ou=big are therefore registered after the
    // ones that wait here.
    std::string unit = std::string("ou=unit,ou=region,") + suffix, region = std::string("ou=region,") + suffix;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (probe.counter(unit) != want || probe.counter(region) != want) {
        if (std::chrono::steady_clock::now() > deadline) {
            // The counters are read again for the message, so the numbers printed may be newer
            // than those that failed the test.
            std::fprintf(stderr, "counters %ld and %ld, want %ld\n", probe.counter(unit), probe.counter(region), want);
            return false;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

// A mixed workload: each client adds two counted entries and deletes one of
// them, over and over; operations per second until the counters caught up.
void BM_MixedAddDelete(benchmark::State& state, const char* suffix, bool counted) {
    static std::atomic<int> run{0};
    // Each round leaves one entry more: 8 * 300 = 2400 entries and 7200 operations per iteration.
    constexpr int kRounds = 300;  // per client: 2 adds and 1 delete each
    std::string unit = std::string("ou=unit,ou=region,") + suffix;
    Client probe(server());
    for (auto _ : state) {
        long before = counted ? std::max(0L, probe.counter(unit)) : 0;
        int r = run++;
        auto start = std::chrono::steady_clock::now();
        bool ok = concurrently(kClients, [&](Client& c, int t) {
            for (int i = 0; i < kRounds; ++i) {
                std::string a =
                    "cn=x" + std::to_string(r) + "-" + std::to_string(t) + "-" + std::to_string(i) + "a," + unit;
                std::string b =
                    "cn=x" + std::to_string(r) + "-" + std::to_string(t) + "-" + std::to_string(i) + "b," + unit;
                // The order matters: a must exist before it is removed, and the chain stops at the
                // first operation that fails.
                if (c.addPerson(a, "x", true) != 0 || c.addPerson(b, "x", true) != 0 || c.remove(a) != 0)
                    return false;
            }
            return true;
        });
        if (!ok)
            return state.SkipWithError("an operation failed");
        // Two adds and one delete make a net gain of one per round, so a counter at 24000 has to
        // arrive at 26400. A lost or doubled update keeps it from matching, and the wait runs into
        // its deadline.
        if (counted && !caughtUp(probe, suffix, before + kClients * kRounds))
            return state.SkipWithError("counters did not catch up");
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    // Counts operations, not entries left, hence the factor 3.
    state.SetItemsProcessed(state.iterations() * kClients * kRounds * 3);
}
BENCHMARK_CAPTURE(BM_MixedAddDelete, with_plugin, "o=counted", true)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_MixedAddDelete, without_plugin, "o=plain", false)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_MixedAddDelete, with_plugin_nosync, "o=fastcounted", true)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_MixedAddDelete, without_plugin_nosync, "o=fastplain", false)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

// Moves of counted leaves between ou=unit (two counters above it) and
// ou=east: each iteration moves every client's entries one way, until the
// counters show it.
void BM_Moves(benchmark::State& state, const char* suffix, bool counted) {
    constexpr int kPerClient = 200;
    static std::atomic<int> run{0};
    // Taken once per run and not per iteration, because the same entries are moved back and forth
    // in all iterations.
    int r = run++;
    std::string unit = std::string("ou=unit,ou=region,") + suffix, east = std::string("ou=east,") + suffix;
    // Gives the name without its parent. It serves as the front of the old DN and as the new RDN,
    // so a move changes only the parent.
    auto cnOf = [&](int t, int i) { return "cn=mv" + std::to_string(r) + "-" + std::to_string(t) + "-" + std::to_string(i); };
    Client probe(server());  // starts the server before the clients' threads ask for it
    long before = counted ? std::max(0L, probe.counter(unit)) : 0;
    if (!concurrently(kClients, [&](Client& c, int t) {
            for (int i = 0; i < kPerClient; ++i)
                if (c.addPerson(cnOf(t, i) + "," + unit, "m", true) != 0)
                    return false;
            return true;
        }))
        return state.SkipWithError("an add failed");
    // The unit's count while all 8 * 200 = 1600 entries are in it; both targets in the loop derive
    // from this number.
    long inUnit = before + kClients * kPerClient;
    // Lets the counter settle after the adds, outside the measured time. It gives up after 100,000
    // polls, at least 20 seconds of pauses, and ends at once where nothing is counted.
    for (int i = 0; counted && probe.counter(unit) != inUnit && i < 100000; ++i)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    bool toEast = true;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        const std::string& from = toEast ? unit : east;
        const std::string& to = toEast ? east : unit;
        if (!concurrently(kClients, [&](Client& c, int t) {
                for (int i = 0; i < kPerClient; ++i)
                    if (c.rename(cnOf(t, i) + "," + from, cnOf(t, i), to) != 0)
                        return false;
                return true;
            }))
            return state.SkipWithError("a move failed");
        if (counted) {
            // The target alternates: with 24000 in the unit before the adds, inUnit is 25600, a
            // move to ou=east waits for 24000 and the move back for 25600.
            long want = toEast ? inUnit - kClients * kPerClient : inUnit;
            auto deadline = start + std::chrono::seconds(120);
            while (probe.counter(unit) != want) {
                if (std::chrono::steady_clock::now() > deadline)
                    return state.SkipWithError("counters did not catch up");
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        }
        // The entries now lie on the other side, so the next iteration must take them from there;
        // otherwise its renames would name entries that are gone.
        toEast = !toEast;
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    state.SetItemsProcessed(state.iterations() * kClients * kPerClient);
}
// Four iterations make two moves each way, so the entries are back in ou=unit at the end.
BENCHMARK_CAPTURE(BM_Moves, with_plugin_nosync, "o=fastcounted", true)
    ->UseManualTime()
    ->Iterations(4)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Moves, without_plugin_nosync, "o=fastplain", false)
    ->UseManualTime()
    ->Iterations(4)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Moves, with_plugin, "o=counted", true)
    ->UseManualTime()
    ->Iterations(4)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Moves, without_plugin, "o=plain", false)
    ->UseManualTime()
    ->Iterations(4)
    ->Unit(benchmark::kMillisecond);

// Deletes of entries that do not count: with the plug-in, each costs the read
// of the entry before the operation and the handler's test, and no counter
// write. What the captured entry costs.
void BM_UncountedDeletes(benchmark::State& state, const char* suffix) {
    static std::atomic<int> run{0};
    constexpr int kPerClient = 500;
    std::string unit = std::string("ou=unit,ou=region,") + suffix;
    for (auto _ : state) {
        int r = run++;
        // Used by the adds and the deletes alike, so each client removes exactly the entries it
        // added.
        auto dnOf = [&](int t, int i) {
            return "cn=u" + std::to_string(r) + "-" + std::to_string(t) + "-" + std::to_string(i) + "," + unit;
        };
        if (!concurrently(kClients, [&](Client& c, int t) {
                for (int i = 0; i < kPerClient; ++i)
                    if (c.addPerson(dnOf(t, i), "u", false) != 0)
                        return false;
                return true;
            }))
            return state.SkipWithError("an add failed");
        // The 4000 adds are done by now, so only the deletes and the connecting of their clients
        // are measured. There is no wait for counters, as none is due to change.
        auto start = std::chrono::steady_clock::now();
        if (!concurrently(kClients, [&](Client& c, int t) {
                for (int i = 0; i < kPerClient; ++i)
                    if (c.remove(dnOf(t, i)) != 0)
                        return false;
                return true;
            }))
            return state.SkipWithError("a delete failed");
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    state.SetItemsProcessed(state.iterations() * kClients * kPerClient);
}
BENCHMARK_CAPTURE(BM_UncountedDeletes, with_plugin_nosync, "o=fastcounted")
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_UncountedDeletes, without_plugin_nosync, "o=fastplain")
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_UncountedDeletes, with_plugin, "o=counted")
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_UncountedDeletes, without_plugin, "o=plain")
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

const char* kBig = "ou=big,ou=region,o=fastcounted";

// Fills ou=big once for both read benchmarks and remembers the outcome: -1 is not tried yet, 0
// failed, 1 ready. The library may call a benchmark function several times to settle its
// iterations, and a second fill would fail on names that already exist.
bool bigBranchReady() {
    static int ready = -1;
    if (ready < 0) {
        ready = addConcurrently(kBig, "big", kClients, kBigBranch / kClients) ? 1 : 0;
        Client c(server());
        // Up to 20,000 pauses of a millisecond for the counter to catch up.
        for (int i = 0; i < 20000 && c.counter(kBig) != kBigBranch; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // The counter and the search must both give 100,000, so the two benchmarks are known to
        // compare ways to the same answer.
        if (c.counter(kBig) != kBigBranch || c.subtreeCount(kBig) != kBigBranch)
            ready = 0;
    }
    return ready == 1;
}

// Filling the branch and connecting come before the loop and stay out of the time; an iteration is
// one read of the counter, compared with the known number.
void BM_ReadCounter(benchmark::State& state) {
    if (!bigBranchReady())
        return state.SkipWithError("branch not filled or counter wrong");
    Client c(server());
    for (auto _ : state)
        if (c.counter(kBig) != kBigBranch)
            return state.SkipWithError("wrong count");
}
BENCHMARK(BM_ReadCounter)->Unit(benchmark::kMicrosecond);

// The same question as in BM_ReadCounter, answered by a search over the branch, so its cost
// depends on the number of entries there.
void BM_SubtreeCount(benchmark::State& state) {
    if (!bigBranchReady())
        return state.SkipWithError("branch not filled or counter wrong");
    Client c(server());
    for (auto _ : state)
        if (c.subtreeCount(kBig) != kBigBranch)
            return state.SkipWithError("wrong count");
}
BENCHMARK(BM_SubtreeCount)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
