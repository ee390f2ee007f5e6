// --fix running while 8 clients add and delete counted entries below the
// same counters: once the clients stop, every counter equals a recount and a
// last check exits 0, and the plug-in counts on from there.
#include "tests/branchtally-check/CheckRun.h"
#include "tests/support/Eventually.h"
#include "tests/support/LdapClient.h"
#include "tests/support/SlapdSandbox.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <chrono>
#include <map>
#include <memory>
#include <random>
#include <thread>

namespace {

using btchecktest::Outcome;

const char* kSettings[] = {"counterAttribute=qvCheckCount", "counterObjectClass=qvCheckBranch",
                           "requiredObjectClass=qvChecked"};
const char* kAdmin = "cn=admin,o=t";
const char* kPassword = "manager-secret";
constexpr int kUnits = 6;

std::string unitDN(int u) { return "ou=u" + std::to_string(u) + ",ou=r,o=t"; }

// The tree as loaded offline: every counter wrong, one not a number, one
// without its attribute.
std::string tree() {
    std::string t =
        "dn: o=t\nobjectClass: organization\nobjectClass: qvCheckBranch\no: t\nqvCheckCount: 3\n\n"
        "dn: ou=r,o=t\nobjectClass: organizationalUnit\nobjectClass: qvCheckBranch\nou: r\nqvCheckCount: abc\n\n";
    // Untouched by the clients: holds still, and its value is no number.
    t += "dn: ou=quiet,o=t\nobjectClass: organizationalUnit\nobjectClass: qvCheckBranch\nou: quiet\nqvCheckCount: "
         "abc\n\n";
    for (int p = 0; p < 3; ++p)
        t += "dn: cn=q" + std::to_string(p) + ",ou=quiet,o=t\nobjectClass: person\nobjectClass: qvChecked\ncn: q" +
             std::to_string(p) + "\nsn: s\n\n";
    // The probe's own counter.
    t +=
        "dn: ou=probe,o=t\nobjectClass: organizationalUnit\nobjectClass: qvCheckBranch\nou: probe\nqvCheckCount: 5\n\n";
    for (int u = 0; u < kUnits; ++u) {
        t += "dn: " + unitDN(u) + "\nobjectClass: organizationalUnit\nobjectClass: qvCheckBranch\nou: u" +
             std::to_string(u) + "\n" + (u == 0 ? "" : "qvCheckCount: " + std::to_string(100 + u) + "\n") + "\n";
        for (int p = 0; p < 20; ++p)
            t += "dn: cn=seed" + std::to_string(p) + "," + unitDN(u) + "\nobjectClass: person\n" +
                 (p % 4 ? "objectClass: qvChecked\n" : "") + "cn: seed" + std::to_string(p) + "\nsn: s\n\n";
    }
    return t;
}

// The administrator's connection, with the counter read and the recount it
// is checked against.
class Client : public qvtest::LdapClient {
public:
    explicit Client(const std::string& url) : qvtest::LdapClient(url, kAdmin, kPassword) {}
    int add(const std::string& dn, const std::string& cn) {
        return qvtest::LdapClient::add(dn, {{"objectClass", {"person", "qvChecked"}}, {"cn", {cn}}, {"sn", {cn}}});
    }
    // The stored counter, -1 when absent or not a number.
    long counter(const std::string& dn) { return number(dn, "qvCheckCount"); }
    // Counted entries strictly below dn, by a subtree search.
    long recount(const std::string& dn) { return count(dn, "(objectClass=qvChecked)"); }
};

// Waits until the counter holds `want`; the last value read.
long settled(Client& c, const std::string& dn, long want) {
    long v = -1;
    // The caller compares the value, which says more than a timeout would.
    (void)qvtest::eventually([&] { return (v = c.counter(dn)) == want; }, 3000);
    return v;
}

std::vector<std::string> allCounters() {
    std::vector<std::string> dns = {"o=t", "ou=r,o=t", "ou=quiet,o=t", "ou=probe,o=t"};
    for (int u = 0; u < kUnits; ++u)
        dns.push_back(unitDN(u));
    return dns;
}

qvtest::SlapdOptions serverOptions() {
    qvtest::SlapdOptions o;
    o.rootDN = kAdmin;
    o.rootPassword = kPassword;
    o.schema(std::string(QV_SOURCE_DIR) + "/tests/branchtally-check/slapd/branchtally-check-test.schema");
    std::string plugin =
        std::string("plugin postoperation ") + BRANCHTALLY_SLAPD_PATH + " QVSubtreeEntryCounterPostOp_Init";
    for (const char* s : kSettings)
        plugin += std::string(" ") + s;
    // The tree's drift is loaded offline on purpose: no recount at start.
    plugin += " journal=off";
    o.database("o=t").configLine(plugin).ldif(tree());
    return o;
}

// Whether the plug-in counts deletes down on this server.
bool pluginCountsDeletes(Client& probe) {
    if (probe.add("cn=probe,ou=probe,o=t", "probe") != LDAP_SUCCESS || settled(probe, "ou=probe,o=t", 6) != 6)
        return false;
    if (probe.remove("cn=probe,ou=probe,o=t") != LDAP_SUCCESS)
        return false;
    return settled(probe, "ou=probe,o=t", 5) == 5;
}

// 8 clients, each working in bursts on one unit at a time, so that some
// units hold still (and get written) while others change.
class Workload {
public:
    Workload(const std::string& url, bool withDeletes) {
        for (int t = 0; t < 8; ++t)
            clients_.emplace_back([this, url, withDeletes, t] { run(url, withDeletes, t); });
    }
    void stop() {
        stop_ = true;
        for (auto& c : clients_)
            c.join();
    }
    int failures() const { return failures_; }
    int adds() const { return adds_; }
    int deletes() const { return deletes_; }

private:
    void run(const std::string& url, bool withDeletes, int t) {
        Client c(url);
        if (!c.ok()) {
            ++failures_;
            return;
        }
        std::mt19937 rng(static_cast<unsigned>(t) * 7919u + 1u);
        std::vector<std::string> mine;
        int n = 0;
        while (!stop_) {
            int u = static_cast<int>(rng() % kUnits);
            int burst = 1 + static_cast<int>(rng() % 5);
            for (int b = 0; b < burst; ++b) {
                if (withDeletes && !mine.empty() && rng() % 3 == 0) {
                    if (c.remove(mine.back()) != LDAP_SUCCESS)
                        ++failures_;
                    mine.pop_back();
                    ++deletes_;
                } else {
                    std::string cn = "c" + std::to_string(t) + "-" + std::to_string(n++);
                    std::string dn = "cn=" + cn + "," + unitDN(u);
                    if (c.add(dn, cn) != LDAP_SUCCESS)
                        ++failures_;
                    mine.push_back(dn);
                    ++adds_;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(rng() % 400));
        }
    }

    std::atomic<bool> stop_{false};
    std::atomic<int> failures_{0}, adds_{0}, deletes_{0};
    std::vector<std::thread> clients_;
};

std::vector<std::string> fixArgs(const qvtest::SlapdServer& server, const char* rounds) {
    std::vector<std::string> args = {"--fix",      "--settle", "0.3", "--rounds", rounds, "--timeout", "20",     "-H",
                                     server.url(), "-b",       "o=t", "-D",       kAdmin, "-w",        kPassword};
    args.insert(args.end(), std::begin(kSettings), std::end(kSettings));
    return args;
}

TEST(CheckLive, FixNextToEightWritingClientsLeavesEveryCounterExact) {
    qvtest::SlapdServer server(serverOptions());
    std::string why;
    ASSERT_TRUE(server.start(&why)) << why;
    Client probe(server.url());
    ASSERT_TRUE(probe.ok());
    // Deletes take part only where the plug-in counts them down on this
    // server; otherwise a delete during the run would leave a drift that is
    // the plug-in's, not the repair's.
    bool deletesCount = pluginCountsDeletes(probe);
    if (!deletesCount)
        std::printf("the plug-in does not count deletes on this server: clients only add\n");

    std::vector<std::string> args = fixArgs(server, "2000");
    btchecktest::Started fix = btchecktest::startCheck(args);
    Workload load(server.url(), deletesCount);
    std::this_thread::sleep_for(std::chrono::seconds(8));
    load.stop();
    ASSERT_EQ(0, load.failures());
    EXPECT_GT(load.adds(), 100);

    Outcome fixed = btchecktest::finishCheck(fix);
    EXPECT_EQ(0, fixed.status) << fixed.out << fixed.err;
    EXPECT_NE(std::string::npos, fixed.out.find("repaired ou=quiet,o=t: stored \"abc\", now 3\n")) << fixed.out;

    Outcome last = btchecktest::runCheck(std::vector<std::string>(args.begin() + 5, args.end()));
    EXPECT_EQ(0, last.status) << last.out << last.err;
    for (const std::string& dn : allCounters())
        EXPECT_EQ(probe.recount(dn), probe.counter(dn)) << dn;

    // The plug-in counts on from the repaired values.
    std::map<std::string, long> before;
    for (const std::string& dn : allCounters())
        before[dn] = probe.counter(dn);
    ASSERT_EQ(LDAP_SUCCESS, probe.add("cn=after," + unitDN(2), "after"));
    EXPECT_EQ(before[unitDN(2)] + 1, settled(probe, unitDN(2), before[unitDN(2)] + 1));
    EXPECT_EQ(before["o=t"] + 1, settled(probe, "o=t", before["o=t"] + 1));
    EXPECT_EQ(before[unitDN(3)], probe.counter(unitDN(3)));
    std::printf("clients made %d adds and %d deletes; the repair wrote:\n%s", load.adds(), load.deletes(),
                fixed.out.c_str());
}

// A --fix that ends while the clients are still writing: every counter it
// wrote is right once they stop, with no scan after them.
TEST(CheckLive, CountersWrittenDuringTheLoadAreRightAfterIt) {
    qvtest::SlapdServer server(serverOptions());
    std::string why;
    ASSERT_TRUE(server.start(&why)) << why;
    Client probe(server.url());
    ASSERT_TRUE(probe.ok());
    if (!pluginCountsDeletes(probe))
        GTEST_SKIP() << "the plug-in on this server does not count deletes, so counters drift without the repair";

    Workload load(server.url(), true);
    Outcome fixed = btchecktest::runCheck(fixArgs(server, "10"));
    std::this_thread::sleep_for(std::chrono::seconds(3));  // the clients go on without it
    load.stop();
    ASSERT_EQ(0, load.failures());
    ASSERT_NE(2, fixed.status) << fixed.err;

    std::vector<std::string> written;
    for (const std::string& l : btchecktest::lines(fixed.out))
        if (l.rfind("repaired ", 0) == 0)
            written.push_back(l.substr(9, l.find(": stored ") - 9));
    EXPECT_FALSE(written.empty()) << fixed.out;
    // The plug-in's last updates land after the clients' answers, later on a
    // loaded machine: wait for each counter to reach its recount, with a deadline.
    int busyUnits = 0;
    for (const std::string& dn : written) {
        long want = probe.recount(dn);
        EXPECT_EQ(want, settled(probe, dn, want)) << dn << "\n" << fixed.out;
        busyUnits += dn.find(",ou=r,o=t") != std::string::npos;
    }
    std::printf("written during the load: %zu counters, %d of them units the clients kept changing\n%s", written.size(),
                busyUnits, fixed.out.c_str());
}

}  // namespace
