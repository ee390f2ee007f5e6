// Rounds of SIGKILL under load against a slapd that counts (through the
// plug-in or the overlay): clients write, slapd is killed by its pid at a
// moment the seed picks, started again on the same database, and the first
// client operation after the restart compares every counter with a recount.
// The test binaries run in a PID namespace of their own (qv_gtest).
#ifndef TESTS_PLUGINS_BRANCHTALLY_KILLROUNDS_H
#define TESTS_PLUGINS_BRANCHTALLY_KILLROUNDS_H

#include "tests/plugins/branchtally/TallyClient.h"
#include "tests/plugins/branchtally/TallyServer.h"
#include "tests/support/SlapdSandbox.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace tally {

// Counters nested three deep, one beside them, and branches to move.
constexpr const char* kKillTree =
    "dn: o=tally\nobjectClass: organization\no: tally\n\n"
    "dn: ou=region,o=tally\nobjectClass: organizationalUnit\nobjectClass: qvTallyBranch\nou: region\n\n"
    "dn: ou=plain,ou=region,o=tally\nobjectClass: organizationalUnit\nou: plain\n\n"
    "dn: ou=unit,ou=plain,ou=region,o=tally\nobjectClass: organizationalUnit\nobjectClass: qvTallyBranch\n"
    "ou: unit\n\n"
    "dn: ou=team,ou=unit,ou=plain,ou=region,o=tally\nobjectClass: organizationalUnit\nobjectClass: qvTallyBranch\n"
    "ou: team\n\n"
    "dn: ou=east,o=tally\nobjectClass: organizationalUnit\nobjectClass: qvTallyBranch\nou: east\n\n";

inline const std::vector<std::string>& killCounters() {
    static const std::vector<std::string> c = {"ou=region,o=tally", "ou=unit,ou=plain,ou=region,o=tally",
                                               "ou=team,ou=unit,ou=plain,ou=region,o=tally", "ou=east,o=tally"};
    return c;
}

// Where a client's entries live: the deepest counter, a plain branch
// between counters, and the one beside them.
inline const std::vector<std::string>& killHomes() {
    static const std::vector<std::string> h = {"ou=team,ou=unit,ou=plain,ou=region,o=tally",
                                               "ou=plain,ou=region,o=tally", "ou=east,o=tally"};
    return h;
}

enum class Load {
    adds,          // counted adds below nested counters
    deletes,       // deletes of counted entries
    classChanges,  // the counted class added and dropped
    moves,         // branches holding counted entries moved between counters
    hotCounter,    // every client on one counter: coalesced writes pending
    mixed,
};

// Every counter equals its recount; the first failures are described.
inline ::testing::AssertionResult countersExact(const std::string& url, const std::string& admin,
                                                const std::string& password) {
    Client c(url, admin, password);
    if (!c.ok())
        return ::testing::AssertionFailure() << "cannot bind to " << url;
    std::string wrong;
    for (const std::string& dn : killCounters()) {
        long value = c.counter(dn);
        long recount = c.recount(dn);
        if (value == -1 && recount == 0)
            value = 0;  // never written and nothing below
        if (value != recount)
            wrong += "\n  " + dn + ": " + std::to_string(value) + ", recount " + std::to_string(recount);
    }
    if (wrong.empty())
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "counters differ from their recount:" << wrong;
}

// Clients writing until the server goes away (or `stop`); each client's names
// carry the round and the client, so rounds never collide.
class KillLoad {
public:
    KillLoad(const std::string& url, const std::string& admin, const std::string& password, Load load, int round,
             unsigned seed, int clients = 8)
        : url_(url), admin_(admin), password_(password) {
        for (int t = 0; t < clients; ++t)
            threads_.emplace_back([=] { run(load, round, seed * 31 + static_cast<unsigned>(t), t); });
    }
    ~KillLoad() { join(); }
    void join() {
        stop_ = true;
        for (std::thread& t : threads_)
            if (t.joinable())
                t.join();
    }
    int done() const { return done_; }

private:
    void run(Load load, int round, unsigned seed, int t) {
        std::mt19937 rng(seed);
        auto pick = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
        Client c(url_, admin_, password_);
        if (!c.ok())
            return;
        const auto& homes = killHomes();
        std::string tag = "r" + std::to_string(round) + "c" + std::to_string(t);
        std::vector<std::string> mine;  // entries of this client
        std::vector<std::string> branches;
        // Each load starts from entries of its own, so deletes and changes have work.
        if (load != Load::adds && load != Load::hotCounter) {
            for (int i = 0; i < 6 && !stop_; ++i) {
                std::string dn = "cn=" + tag + "p" + std::to_string(i) + "," + homes[pick(homes.size())];
                if (c.addPerson(dn, tag, true) != LDAP_SUCCESS)
                    return;
                mine.push_back(dn);
            }
        }
        if (load == Load::moves || load == Load::mixed) {
            for (int b = 0; b < 2 && !stop_; ++b) {
                std::string br = "ou=" + tag + "b" + std::to_string(b) + "," + homes[b];
                if (c.addUnit(br, tag + "b" + std::to_string(b), b == 0, false) != LDAP_SUCCESS)
                    return;
                for (int i = 0; i < 3; ++i)
                    if (c.addPerson("cn=" + tag + "x" + std::to_string(i) + "," + br, tag, true) != LDAP_SUCCESS)
                        return;
                branches.push_back(br);
            }
        }
        for (int i = 0; !stop_; ++i) {
            Load step = load;
            if (load == Load::mixed)
                step = static_cast<Load>(pick(5));
            int rc = LDAP_SUCCESS;
            std::string name = "cn=" + tag + "n" + std::to_string(i);
            switch (step) {
            case Load::adds:
                rc = c.addPerson(name + "," + homes[pick(homes.size())], tag, pick(5) != 0);
                break;
            case Load::hotCounter:
                rc = c.addPerson(name + "," + homes[0], tag, true);
                break;
            case Load::deletes:
                if (mine.empty()) {
                    std::string dn = name + "," + homes[pick(homes.size())];
                    rc = c.addPerson(dn, tag, true);
                    if (rc == LDAP_SUCCESS)
                        mine.push_back(dn);
                    break;
                }
                rc = c.remove(mine.back());
                mine.pop_back();
                break;
            case Load::classChanges: {
                if (mine.empty())
                    break;
                int op = pick(2) ? LDAP_MOD_ADD : LDAP_MOD_DELETE;
                rc = c.modifyClasses(mine[pick(mine.size())], op, {"qvTallied"});
                if (rc == LDAP_TYPE_OR_VALUE_EXISTS || rc == LDAP_NO_SUCH_ATTRIBUTE)
                    rc = LDAP_SUCCESS;
                break;
            }
            case Load::moves: {
                if (branches.empty())
                    break;
                std::size_t k = pick(branches.size());
                std::string rdn = branches[k].substr(0, branches[k].find(','));
                std::string to = homes[pick(homes.size())];
                if (branches[k] == rdn + "," + to)
                    break;
                rc = c.rename(branches[k], rdn, to);
                if (rc == LDAP_SUCCESS)
                    branches[k] = rdn + "," + to;
                break;
            }
            case Load::mixed:
                break;
            }
            if (rc < 0 || rc == LDAP_UNAVAILABLE || rc == LDAP_BUSY)
                return;  // the server is gone
            ++done_;
        }
    }

    std::string url_, admin_, password_;
    std::atomic<bool> stop_{false};
    std::atomic<int> done_{0};
    std::vector<std::thread> threads_;
};

// A server of the test's kind (plug-in or overlay) over kKillTree, running,
// with slapd's monitor database (for writesSettle); and the log where it
// reports its starts.
using MakeServer = std::function<std::unique_ptr<qvtest::SlapdServer>(bool dbnosync)>;
using ReadLog = std::function<std::string(const qvtest::SlapdServer&)>;

inline std::string lastBytes(const std::string& text, std::size_t n = 3000) {
    return text.size() > n ? text.substr(text.size() - n) : text;
}

// Load, kill at a moment the seed picks, start again.
inline void killRound(qvtest::SlapdServer& s, Load load, int round, unsigned seed) {
    std::mt19937 rng(seed);
    {
        KillLoad clients(s.url(), s.rootDN(), s.rootPassword(), load, round, seed);
        std::this_thread::sleep_for(std::chrono::milliseconds(150 + rng() % 600));
        s.kill();
    }
    std::string why;
    ASSERT_TRUE(s.restart(&why)) << why;
}

// The table of kill points: each load, several seeds, each restart checked.
inline void everyKillPoint(const MakeServer& make, const ReadLog& log, int seeds = 3) {
    struct Row {
        const char* name;
        Load load;
        bool dbnosync;
    };
    const Row rows[] = {
        {"adds below nested counters", Load::adds, true},
        {"deletes", Load::deletes, true},
        {"class changes", Load::classChanges, true},
        {"moves of branches between counters", Load::moves, true},
        {"coalesced writes pending on one counter", Load::hotCounter, true},
        {"mixed, disk sync on", Load::mixed, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::unique_ptr<qvtest::SlapdServer> s = make(row.dbnosync);
        ASSERT_TRUE(s && s->running());
        for (int round = 1; round <= seeds; ++round) {
            SCOPED_TRACE("round " + std::to_string(round));
            killRound(*s, row.load, round, static_cast<unsigned>(round * 7919 + static_cast<int>(row.load)));
            ASSERT_TRUE(countersExact(s->url(), s->rootDN(), s->rootPassword())) << lastBytes(log(*s));
        }
    }
}

// Killed under load, then killed again during the start's own repair.
inline void killDuringRepair(const MakeServer& make, const ReadLog& log, int rounds = 4) {
    std::unique_ptr<qvtest::SlapdServer> s = make(true);
    ASSERT_TRUE(s && s->running());
    for (int round = 1; round <= rounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::mt19937 rng(round);
        {
            KillLoad clients(s->url(), s->rootDN(), s->rootPassword(), Load::mixed, round, round);
            std::this_thread::sleep_for(std::chrono::milliseconds(200 + rng() % 300));
            s->kill();
        }
        std::string why;
        ASSERT_TRUE(s->restart(&why, false)) << why;
        std::this_thread::sleep_for(std::chrono::milliseconds(rng() % 120));
        s->kill();
        ASSERT_TRUE(s->restart(&why)) << why;
        ASSERT_TRUE(countersExact(s->url(), s->rootDN(), s->rootPassword())) << lastBytes(log(*s));
    }
}

// A clean stop after a load: the start repairs nothing and says nothing of it.
inline void cleanStopRepairsNothing(const MakeServer& make, const ReadLog& log) {
    std::unique_ptr<qvtest::SlapdServer> s = make(true);
    ASSERT_TRUE(s && s->running());
    {
        KillLoad clients(s->url(), s->rootDN(), s->rootPassword(), Load::mixed, 1, 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
    }
    {
        // The plug-in answers a client before its handlers run: the last
        // writes' counter changes may still be on their way.
        Client admin(s->url(), s->rootDN(), s->rootPassword());
        ASSERT_TRUE(admin.ok()) << "no bind at " << s->url() << "\n" << lastBytes(log(*s)) << "\n" << lastBytes(s->log());
        ASSERT_TRUE(writesSettle(admin));
    }
    ASSERT_TRUE(countersExact(s->url(), s->rootDN(), s->rootPassword()));
    // The first start had no journal: it said that it recounted everything.
    EXPECT_NE(log(*s).find("recounted every counter"), std::string::npos) << lastBytes(log(*s));
    const std::size_t before = log(*s).size();
    s->stop(true);
    std::string why;
    ASSERT_TRUE(s->restart(&why)) << why;
    ASSERT_TRUE(countersExact(s->url(), s->rootDN(), s->rootPassword()));
    std::string started = log(*s).substr(before);
    EXPECT_EQ(started.find("recount"), std::string::npos) << "a clean start counts nothing:\n" << started;
}

// slapadd runs no overlay or plug-in: entries it loads below a counter are
// counted by the next start, which the tool's own open of the database told.
inline void offlineLoadCounted(const MakeServer& make, const ReadLog& log) {
    std::unique_ptr<qvtest::SlapdServer> s = make(true);
    ASSERT_TRUE(s && s->running());
    s->stop(true);
    std::string ldif;
    for (int i = 0; i < 5; ++i)
        ldif += "dn: cn=loaded" + std::to_string(i) + "," + killHomes()[0] +
                "\nobjectClass: person\nobjectClass: qvTallied\ncn: loaded\nsn: loaded\n\n";
    std::string out;
    ASSERT_EQ(
        qvtest::runProgram({"/usr/sbin/slapadd", "-q", "-f", s->dir() + "/slapd.conf", "-b", "o=tally"}, &out, ldif), 0)
        << out;
    const std::size_t before = log(*s).size();
    std::string why;
    ASSERT_TRUE(s->restart(&why)) << why;
    ASSERT_TRUE(countersExact(s->url(), s->rootDN(), s->rootPassword()));
    EXPECT_NE(log(*s).substr(before).find("changed offline (slapadd)"), std::string::npos) << lastBytes(log(*s));
}

}  // namespace tally

#endif
