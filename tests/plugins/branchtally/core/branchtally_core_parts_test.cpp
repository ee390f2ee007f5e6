// The core's pieces on their own: DN texts, the lock table's compatibility
// and order, the combiner's sums, the duplicate registry, the schema check.
#include "plugins/branchtally/core/Combiner.h"
#include "plugins/branchtally/core/Dn.h"
#include "plugins/branchtally/core/LockTable.h"
#include "plugins/branchtally/core/Registry.h"
#include "plugins/branchtally/core/SchemaCheck.h"
#include "plugins/branchtally/core/StateCache.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <thread>

namespace {

using namespace branchtally::core;
using namespace std::chrono_literals;

// The C++ literals double each backslash, so "cn=a\\,b" is the text cn=a\,b, whose comma is
// escaped and does not split. In "cn=a\\\\,o=t" the first backslash escapes the second, which
// leaves the comma free to split. A comma inside quotes does not split either.
TEST(CoreDn, SplitsAtUnescapedCommasOnly) {
    EXPECT_EQ(rdnsFromRoot("cn=a,ou=b,o=t"), (std::vector<std::string>{"o=t", "ou=b", "cn=a"}));
    EXPECT_EQ(rdnsFromRoot("cn=a\\,b,o=t"), (std::vector<std::string>{"o=t", "cn=a\\,b"}));
    EXPECT_EQ(rdnsFromRoot("cn=\"x,y\",o=t"), (std::vector<std::string>{"o=t", "cn=\"x,y\""}));
    EXPECT_EQ(rdnsFromRoot("cn=a\\\\,o=t"), (std::vector<std::string>{"o=t", "cn=a\\\\"}));
    EXPECT_TRUE(rdnsFromRoot("").empty());
    EXPECT_EQ(parentOf("cn=a\\,b,o=t"), "o=t");
    EXPECT_EQ(parentOf("o=t"), "");
    EXPECT_EQ(ancestorsOf("cn=a,ou=b,o=t"), (std::vector<std::string>{"ou=b,o=t", "o=t"}));
    EXPECT_TRUE(isWithin("cn=a,ou=b,o=t", "ou=b,o=t"));
    EXPECT_TRUE(isWithin("ou=b,o=t", "ou=b,o=t"));
    EXPECT_FALSE(isWithin("cn=a,xou=b,o=t", "ou=b,o=t"));  // a suffix of the text is not an ancestor
    EXPECT_FALSE(isWithin("o=t", "ou=b,o=t"));
    EXPECT_LT(treeOrder("o=t", "cn=a,o=t"), 0);  // ancestors first
    // Names are compared RDN by RDN from the root: o=t ties, then ou=a sorts before ou=b, so the
    // deeper name comes first here. Depth decides when one name is an ancestor of the other.
    EXPECT_LT(treeOrder("cn=z,ou=a,o=t", "ou=b,o=t"), 0);
    EXPECT_EQ(treeOrder("ou=b,o=t", "ou=b,o=t"), 0);
}

// Gives a conflicting request 20 ms before it counts as refused, so a test that expects a conflict
// ends instead of hanging. A timeout and a stopped table both come back as false; a test that must
// tell them apart calls acquire itself.
bool tryLock(LockTable& t, std::vector<LockTable::Request> set, LockTable::Held* held) {
    return t.acquire(std::move(set), std::chrono::steady_clock::now() + 20ms, held) == LockTable::Outcome::granted;
}

// Tries each ordered pair of modes on one DN with a fresh table per row, so that a lock left over
// from one pair cannot decide the next.
TEST(CoreLocks, IntentionGoesWithIntentionExclusiveWithNothing) {
    struct Row {
        LockMode first, second;
        bool together;
    } rows[] = {{LockMode::intention, LockMode::intention, true},
                {LockMode::intention, LockMode::exclusive, false},
                {LockMode::exclusive, LockMode::intention, false},
                {LockMode::exclusive, LockMode::exclusive, false}};
    for (auto& row : rows) {
        LockTable t;
        LockTable::Held a, b;
        ASSERT_TRUE(tryLock(t, {{"ou=b,o=t", row.first}}, &a));
        EXPECT_EQ(tryLock(t, {{"ou=b,o=t", row.second}}, &b), row.together);
        t.release(&a);
        // In the rows that conflict, b was not granted, so this also requires that releasing an
        // empty Held is harmless.
        t.release(&b);
        // The table must drop its entry for a DN once the last holder is gone; otherwise it would
        // grow with each branch ever locked.
        EXPECT_EQ(t.size(), 0u);
    }
}

// Both a and b take intention on the shared parent o=t and exclusive on a branch of their own, so
// neither waits. This is how writers under different branches run side by side while an exclusive
// lock on o=t would still stop them.
TEST(CoreLocks, UnrelatedBranchesDoNotWaitAndFailedSetsHoldNothing) {
    LockTable t;
    LockTable::Held a, b, c;
    ASSERT_TRUE(tryLock(t, {{"o=t", LockMode::intention}, {"ou=a,o=t", LockMode::exclusive}}, &a));
    EXPECT_TRUE(tryLock(t, {{"o=t", LockMode::intention}, {"ou=b,o=t", LockMode::exclusive}}, &b));
    // Wants ou=c (free) and ou=a (held): gets neither.
    EXPECT_FALSE(tryLock(t, {{"ou=c,o=t", LockMode::exclusive}, {"ou=a,o=t", LockMode::exclusive}}, &c));
    EXPECT_TRUE(c.empty());
    LockTable::Held d;
    // Getting ou=c at once shows that the failed set did not keep the free half of what it asked
    // for. A table that kept it would block this request until its deadline.
    EXPECT_TRUE(tryLock(t, {{"ou=c,o=t", LockMode::exclusive}}, &d));
    t.release(&a);
    t.release(&b);
    t.release(&d);
    EXPECT_EQ(t.size(), 0u);
}

// The waiter's deadline is 60 s away, so an early return with the outcome stopped can be put down
// to stop() and not to a timeout.
TEST(CoreLocks, StopEndsWaits) {
    LockTable t;
    LockTable::Held a, b;
    ASSERT_TRUE(tryLock(t, {{"o=t", LockMode::exclusive}}, &a));
    std::atomic<int> outcome{-1};
    std::thread waiter([&] {
        outcome =
            static_cast<int>(t.acquire({{"o=t", LockMode::exclusive}}, std::chrono::steady_clock::now() + 60s, &b));
    });
    // Gives the waiter time to block on the lock that a holds, so that stop() has a real wait to
    // end.
    std::this_thread::sleep_for(20ms);
    t.stop();
    waiter.join();
    EXPECT_EQ(outcome.load(), static_cast<int>(LockTable::Outcome::stopped));
    // Reading b here without a lock is sound because the join above has ended the thread that was
    // given its address.
    EXPECT_TRUE(b.empty());
    t.release(&a);
}

// Sets that overlap in opposite textual orders (each thread moves one branch
// under the other's parent): taken in the tree order they never deadlock.
TEST(CoreLocks, OppositeOrdersNeverDeadlock) {
    // One thread lists ou=b, ou=a, o=t and the other ou=a, ou=b, o=t, each with the parent last,
    // so acquire has to sort the set itself. A deadlock would show up as 10 s timeouts and a count
    // below 2 x 2000 = 4000.
    LockTable t;
    std::atomic<int> granted{0};
    auto work = [&](const char* x, const char* y) {
        for (int i = 0; i < 2000; ++i) {
            LockTable::Held h;
            if (t.acquire({{y, LockMode::exclusive}, {x, LockMode::exclusive}, {"o=t", LockMode::intention}},
                          std::chrono::steady_clock::now() + 10s, &h) == LockTable::Outcome::granted)
                ++granted;
            t.release(&h);
        }
    };
    std::thread a(work, "ou=a,o=t", "ou=b,o=t");
    std::thread b(work, "ou=b,o=t", "ou=a,o=t");
    a.join();
    b.join();
    EXPECT_EQ(granted.load(), 4000);
}

// Each operation changes two of three counters, as an add below nested
// counters does; the rounds' sums add up to every delta, in fewer writes than
// changes, and a round never names a counter twice.
TEST(CoreCombiner, SumsEveryDeltaInFewerRounds) {
    Combiner c;
    const std::string counters[] = {"ou=a,o=t", "ou=b,ou=a,o=t", "ou=c,o=t"};
    std::mutex m;
    std::map<std::string, std::int64_t> total;
    int rounds = 0;
    bool repeated = false;
    // Stands in for the host's writer. Deltas can still join the round until close() is called,
    // which fixes the sums and returns them. The mutex guards rounds, repeated and total, because
    // the callback runs on whichever client thread writes the round.
    auto write = [&](const CloseRound& close, std::vector<HostResult>* results) {
        std::this_thread::sleep_for(100us);  // waiting for the writer: more deltas join
        const std::vector<CounterDelta>& sums = close();
        std::this_thread::sleep_for(100us);  // a commit takes a while
        std::lock_guard<std::mutex> lock(m);
        ++rounds;
        std::set<std::string> seen;
        for (const CounterDelta& d : sums) {
            // The flag also catches a zero sum, since a counter whose deltas cancel out should not
            // be written.
            repeated = repeated || !seen.insert(d.counterDn).second || d.delta == 0;
            total[d.counterDn] += d.delta;
        }
        // Results are matched to the sums by position, so there must be one for each sum.
        results->assign(sums.size(), HostResult::ok);
    };
    // Even threads add 1 each time; odd threads add -1 when i is a multiple of 3 and 2 otherwise.
    // For t = 1 that gives -1, 2, 2, -1 and so on, so rounds mix signs and sizes.
    auto delta = [](int t, int i) -> std::int64_t { return (t % 2 == 0) ? 1 : (i % 3 == 0 ? -1 : 2); };
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                std::vector<Combiner::Change> changes = {{counters[i % 2], delta(t, i)}, {counters[2], -delta(t, i)}};
                // Each add hands in a ticket from expect(), which tells the combiner that this
                // operation is on its way. The call returns once the results are set, so they can
                // be read straight after it.
                c.add(&changes, write, c.expect());
                for (const auto& ch : changes)
                    EXPECT_EQ(ch.result, HostResult::ok);
            }
        });
    for (auto& t : threads)
        t.join();
    // Recomputes the totals without the combiner. The even threads give 400 to each of the first
    // two counters, and the odd ones 392 and 404, which makes 792 and 804; the third counter gets
    // the opposite of both, -1596.
    std::map<std::string, std::int64_t> want;
    for (int t = 0; t < 8; ++t)
        for (int i = 0; i < 200; ++i) {
            want[counters[i % 2]] += delta(t, i);
            want[counters[2]] -= delta(t, i);
        }
    // A counter that nets to zero may be missing from one map and present with 0 in the other, so
    // zero entries are taken out of both before they are compared.
    for (auto it = want.begin(); it != want.end();)
        it = it->second == 0 ? want.erase(it) : std::next(it);
    for (auto it = total.begin(); it != total.end();)
        it = it->second == 0 ? total.erase(it) : std::next(it);
    EXPECT_EQ(total, want);
    EXPECT_FALSE(repeated);
    // There are 8 x 200 = 1600 calls to add. Fewer rounds than that means at least some of them
    // shared a write.
    EXPECT_LT(rounds, 1600);
    EXPECT_EQ(c.size(), 0u);
}

// Drives the combiner from one thread with writers that answer in different ways, to pin down how
// a round's results reach the changes: by position, with a missing answer counted as a failure.
TEST(CoreCombiner, EachCounterKeepsItsOwnOutcome) {
    Combiner c;
    // The host fails one counter of the round only.
    auto failB = [](const CloseRound& close, std::vector<HostResult>* results) {
        const std::vector<CounterDelta>& sums = close();
        results->clear();
        for (const CounterDelta& d : sums)
            results->push_back(d.counterDn == "b" ? HostResult::failed : HostResult::ok);
    };
    std::vector<Combiner::Change> changes = {{"a", 1}, {"b", 1}};
    c.add(&changes, failB, c.expect());
    EXPECT_EQ(changes[0].result, HostResult::ok);
    EXPECT_EQ(changes[1].result, HostResult::failed);
    // A host that answers for fewer counters than it was given failed the rest.
    changes = {{"a", 1}, {"b", 1}};
    c.add(
        &changes,
        [](const CloseRound& close, std::vector<HostResult>* r) {
            (void)close();
            r->clear();
        },
        c.expect());
    EXPECT_EQ(changes[0].result, HostResult::failed);
    EXPECT_EQ(changes[1].result, HostResult::failed);
    // So did one that never closed the round: it cannot have written it.
    changes = {{"a", 1}};
    c.add(
        &changes, [](const CloseRound&, std::vector<HostResult>* r) { r->assign(1, HostResult::ok); }, c.expect());
    EXPECT_EQ(changes[0].result, HostResult::failed);
    // Starts at 1 so that the 0 expected below can come only from the callback having run and
    // closed an empty round.
    std::size_t written = 1;
    changes = {{"a", 0}};
    c.add(
        &changes,
        [&](const CloseRound& close, std::vector<HostResult>* r) {
            written = close().size();
            r->clear();
        },
        c.expect());
    EXPECT_EQ(written, 0u);  // a zero sum writes nothing
    // The callback returned no results, yet this is not the short answer of the case above:
    // nothing was asked of the host, so nothing failed.
    EXPECT_EQ(changes[0].result, HostResult::ok);
}

// A round waits for operations that began before it, but one that never
// brings its deltas holds it back only briefly, and giving a ticket back
// twice changes nothing.
TEST(CoreCombiner, AnOperationThatNeverArrivesDoesNotHoldRoundsBack) {
    Combiner c;
    // This ticket is not passed to add, so each round below opens while an earlier operation still
    // seems to be on its way.
    std::uint64_t lost = c.expect();
    int rounds = 0;
    auto write = [&](const CloseRound& close, std::vector<HostResult>* results) {
        ++rounds;
        results->assign(close().size(), HostResult::ok);
    };
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 3; ++i) {
        std::vector<Combiner::Change> changes = {{"a", 1}};
        c.add(&changes, write, c.expect());
        EXPECT_EQ(changes[0].result, HostResult::ok);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
    // The three adds follow one another on one thread, so none can share a round and each must get
    // its own.
    EXPECT_EQ(rounds, 3);
    c.withdraw(lost);
    c.withdraw(lost);
    EXPECT_EQ(c.size(), 0u);
}

// Operations that hold the writer: the first waits in the round while another
// is on its way; the second writes both in its own transaction. A transaction
// that does not commit takes its own changes out and nothing else.
TEST(CoreCombiner, CarriedChangesRideInTheNextWritersTransaction) {
    // Keeps the rounds written through one callback. The callback holds a pointer to this object,
    // which therefore must stay in place until the last settle is done.
    struct Written {
        std::vector<std::vector<CounterDelta>> rounds;
        Combiner::Write write() {
            return [this](const CloseRound& close, std::vector<HostResult>* results) {
                // close() returns a reference to the round's sums, so they are copied here to be
                // compared after the round is gone.
                rounds.push_back(close());
                results->assign(rounds.back().size(), HostResult::ok);
            };
        }
    };
    // Turns a round into a map, so the comparison does not depend on the order in which the
    // counters were listed.
    auto sums = [](const std::vector<CounterDelta>& r) {
        std::map<std::string, std::int64_t> m;
        for (const CounterDelta& d : r)
            m[d.counterDn] += d.delta;
        return m;
    };
    using Sums = std::map<std::string, std::int64_t>;
    struct Row {
        const char* name;
        bool firstCommits, secondCommits;
        bool firstEndsLast;  // the first's transaction ends after the second has carried its changes
        std::vector<Sums> here, apart;  // written in the second's transaction; written on their own
    };
    // The first brings a+1, the second a+2 and b+2, so a shared round writes a 3 and b 2. If the
    // carrier fails, that write is lost and a+1 is written apart. If the first fails after being
    // carried, a-1 is written apart to take it back out. When both fail, both corrections run and
    // a nets to 0.
    const Row rows[] = {
        {"both commit", true, true, true, {{{"a", 3}, {"b", 2}}}, {}},
        {"the carrier's transaction fails", true, false, true, {{{"a", 3}, {"b", 2}}}, {{{"a", 1}}}},
        {"the waiting one's fails before it is carried", false, true, false, {{{"a", 2}, {"b", 2}}}, {}},
        {"the waiting one's fails after it was carried", false, true, true, {{{"a", 3}, {"b", 2}}}, {{{"a", -1}}}},
        {"both fail", false, false, true, {{{"a", 3}, {"b", 2}}}, {{{"a", 1}}, {{"a", -1}}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Combiner c;
        Written here, apart;
        // Both tickets are taken before the first carry. With the second still expected, the
        // first's change stays in the open round instead of being written at once.
        std::uint64_t first = c.expect(), second = c.expect();
        std::vector<Combiner::Change> one = {{"a", 1}}, two = {{"a", 2}, {"b", 2}};
        Combiner::Carried carriedOne, carriedTwo;
        c.carry(&one, here.write(), first, &carriedOne);
        EXPECT_TRUE(here.rounds.empty());  // the second is on its way
        if (!row.firstEndsLast)
            c.settle(&carriedOne, row.firstCommits, &one, apart.write());
        c.carry(&two, here.write(), second, &carriedTwo);
        // the first waits for the round the second carries
        std::thread firstEnds;
        // The first's settle depends on how the second's transaction ends, so it needs its own
        // thread. Called here on the main thread, it would block before the second's settle could
        // run.
        if (row.firstEndsLast)
            firstEnds = std::thread([&] { c.settle(&carriedOne, row.firstCommits, &one, apart.write()); });
        c.settle(&carriedTwo, row.secondCommits, &two, apart.write());
        if (firstEnds.joinable())
            firstEnds.join();
        std::vector<Sums> gotHere, gotApart;
        for (const auto& r : here.rounds)
            gotHere.push_back(sums(r));
        for (const auto& r : apart.rounds)
            gotApart.push_back(sums(r));
        EXPECT_EQ(gotHere, row.here);
        EXPECT_EQ(gotApart, row.apart);
        // This holds in each row, even where the first's own transaction failed: the result tells
        // whether the counter write worked, not whether the operation committed.
        EXPECT_EQ(one[0].result, HostResult::ok);
        EXPECT_EQ(c.size(), 0u);
    }
}

// Forgetting ou=a must also drop cn=x below it, whose DN is no longer right once the branch moves,
// while the sibling ou=b stays cached.
TEST(CoreCache, BoundedAndForgetsMovedBranches) {
    StateCache cache(3);
    EntryState counter;
    counter.exists = counter.counter = true;
    cache.put("ou=a,o=t", counter);
    cache.put("cn=x,ou=a,o=t", counter);
    cache.put("ou=b,o=t", counter);
    cache.forgetBranch("ou=a,o=t");
    EntryState got;
    EXPECT_FALSE(cache.find("cn=x,ou=a,o=t", &got));
    EXPECT_TRUE(cache.find("ou=b,o=t", &got));
    // Ten distinct DNs go into a cache made for 3, so it has to evict as it fills.
    for (int i = 0; i < 10; ++i)
        cache.put("cn=" + std::to_string(i) + ",o=t", counter);
    EXPECT_LE(cache.size(), 3u);
}

// A claim on the frontend overlaps each database, while claims on two different databases do not
// overlap. Attribute names compare without regard to case, and a refused claim fills holder with
// the place that already has the attribute.
TEST(CoreRegistry, RefusesTheSameAttributeForTheSameEntries) {
    Registry r;
    Place db1{false, "1", "database o=tally"};
    Place db2{false, "2", "database o=other"};
    Place front{true, "frontend", "the frontend"};
    Place holder;
    EXPECT_TRUE(r.claim(db1, "qvTallyCount", &holder));
    EXPECT_TRUE(r.claim(db1, "qvGroupCount", &holder));
    EXPECT_TRUE(r.claim(db2, "qvTallyCount", &holder));
    EXPECT_FALSE(r.claim(db1, "QVTALLYCOUNT", &holder));
    EXPECT_EQ(holder.name, "database o=tally");
    EXPECT_FALSE(r.claim(front, "qvGroupCount", &holder));
    std::string line = Registry::duplicateMessage("qvGroupCount", front, holder);
    EXPECT_NE(line.find("qvGroupCount"), std::string::npos);
    EXPECT_NE(line.find("the frontend"), std::string::npos);
    EXPECT_NE(line.find("database o=tally"), std::string::npos);
    r.release(db1, "qvGroupCount");
    // db1 has given the attribute up, so the frontend can take it. That claim then blocks db2,
    // although db2 did not hold this attribute before.
    EXPECT_TRUE(r.claim(front, "qvGroupCount", &holder));
    EXPECT_FALSE(r.claim(db2, "qvGroupCount", &holder));
}

TEST(CoreSchema, SettingsCheckedAgainstTheSchema) {
    // The second type has no SYNTAX of its own and must get it through SUP. The third has the
    // words NAME and SYNTAX inside its quoted DESC, where they must not be read as keywords, and a
    // length bound after its syntax.
    std::vector<std::string> types = {
        "( 1.1.1 NAME 'qvTallyCount' EQUALITY integerMatch SYNTAX 1.3.6.1.4.1.1466.115.121.1.27 SINGLE-VALUE )",
        "( 1.1.2 NAME ( 'qvSubCount' 'subCount' ) SUP qvTallyCount )",
        "( 1.1.3 NAME 'description' DESC 'NAME SYNTAX' SYNTAX 1.3.6.1.4.1.1466.115.121.1.15{1024} )",
    };
    std::vector<std::string> classes = {"( 1.2.1 NAME 'qvTallyBranch' AUXILIARY MAY qvTallyCount )",
                                        "( 1.2.2 NAME 'qvTallied' SUP top AUXILIARY )"};
    struct Row {
        Settings s;
        const char* problem;  // the start of the line, "" when fine
    } rows[] = {
        {{"qvTallyCount", "qvTallyBranch", "qvTallied"}, ""},
        {{"QVTALLYCOUNT", "qvtallybranch", "1.2.2"}, ""},
        {{"subCount", "qvTallyBranch", "qvTallied"}, ""},  // inherits INTEGER
        {{"qvTallyCont", "qvTallyBranch", "qvTallied"}, "counterAttribute=qvTallyCont: no such"},
        {{"description", "qvTallyBranch", "qvTallied"}, "counterAttribute=description: its syntax"},
        {{"qvTallyCount", "qvTallyBrnch", "qvTallied"}, "counterObjectClass=qvTallyBrnch: no such"},
        {{"qvTallyCount", "qvTallyBranch", "qvTalied"}, "requiredObjectClass=qvTalied: no such"},
        {{"qvTallyCount", "qvTallyBranch", ""}, "requiredObjectClass=: the name is empty"},
        {{"", "qvTallyBranch", "qvTallied"}, "counterAttribute=: the name is empty"},
    };
    for (auto& row : rows) {
        std::string got = checkSettings(row.s, types, classes);
        EXPECT_EQ(got.substr(0, std::string(row.problem).size()), row.problem) << got;
        // An empty expected text is a prefix of anything, so the check above would pass for a
        // wrong complaint. This one requires that a row has a message exactly when it expects one.
        EXPECT_EQ(got.empty(), *row.problem == '\0') << got;
    }
    // The search has to go through several levels: sub names the class in a SUP list and subsub
    // reaches it through sub. Both names and OIDs are returned, and loop, which is its own
    // superior, must not keep the search running.
    std::vector<std::string> family = classAndSubclasses(
        "qvTallyBranch",
        {"( 1.2.1 NAME 'qvTallyBranch' AUXILIARY )", "( 1.2.3 NAME 'sub' SUP ( top $ qvTallyBranch ) )",
         "( 1.2.4 NAME 'subsub' SUP sub )", "( 1.2.5 NAME 'other' SUP top )", "( 1.2.6 NAME 'loop' SUP loop )"});
    for (const char* n : {"qvTallyBranch", "1.2.1", "sub", "subsub", "1.2.4"})
        EXPECT_NE(std::find(family.begin(), family.end(), n), family.end()) << n;
    for (const char* n : {"other", "loop", "top"})
        EXPECT_EQ(std::find(family.begin(), family.end(), n), family.end()) << n;
    SchemaItem item;
    // An item without parentheses is refused, and so is one that has a quoted name where its OID
    // should stand.
    EXPECT_FALSE(parseSchemaItem("qvTallyCount", &item));
    EXPECT_FALSE(parseSchemaItem("( 'x' )", &item));
    EXPECT_TRUE(parseSchemaItem(types[1], &item));
    EXPECT_EQ(item.names, (std::vector<std::string>{"qvSubCount", "subCount"}));
    EXPECT_EQ(item.sup, "qvTallyCount");
}

}  // namespace
