// The mixed workload that the real-server tests run, and the check that
// follows it.
#ifndef TESTS_PLUGINS_BRANCHTALLY_TALLYWORKLOAD_H
#define TESTS_PLUGINS_BRANCHTALLY_TALLYWORKLOAD_H

#include "tests/plugins/branchtally/TallyClient.h"

#include <algorithm>
#include <atomic>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace tally {

// `clients` connections at once, `ops` operations each: adds (mostly
// counted), deletes, modifies adding, dropping or keeping the class, moves
// between the `homes` and renames in place, all by the administrator, and
// writes by the reader, which must all be refused. Returns the number of
// outcomes that were not as expected.
//
// Each home first gets entries of its own that stay.
inline int mixedWorkload(const std::string& url, const std::string& adminDN, const std::string& adminPw,
                         const std::string& readerDN, const std::string& readerPw,
                         const std::vector<std::string>& homes, int clients, int ops) {
    std::atomic<int> unexpected{0};
    {
        Client c(url, adminDN, adminPw);
        for (size_t h = 0; h < homes.size(); ++h)
            for (int i = 0; i < 4; ++i) {
                std::string cn = "base" + std::to_string(h) + "-" + std::to_string(i);
                if (c.addPerson("cn=" + cn + "," + homes[h], cn, true) != LDAP_SUCCESS)
                    ++unexpected;
            }
    }
    std::vector<std::thread> threads;
    for (int t = 0; t < clients; ++t)
        threads.emplace_back([&, t] {
            std::mt19937 rng(1000 + t);
            auto pick = [&](size_t n) { return static_cast<size_t>(rng() % n); };
            Client c(url, adminDN, adminPw);
            Client reader(url, readerDN, readerPw);
            if (!c.ok() || !reader.ok()) {
                ++unexpected;
                return;
            }
            std::vector<std::pair<std::string, size_t>> mine;  // cn, home
            for (int i = 0; i < ops; ++i) {
                int kind = static_cast<int>(pick(10));
                std::string cn = "m" + std::to_string(t) + "-" + std::to_string(i);
                if (mine.empty() || kind < 3) {
                    size_t home = pick(homes.size());
                    if (c.addPerson("cn=" + cn + "," + homes[home], cn, pick(4) != 0) == LDAP_SUCCESS)
                        mine.emplace_back(cn, home);
                    else
                        ++unexpected;
                    continue;
                }
                size_t k = pick(mine.size());
                std::string dn = "cn=" + mine[k].first + "," + homes[mine[k].second];
                int rc = LDAP_SUCCESS;
                switch (kind) {
                case 3:
                    rc = c.remove(dn);
                    mine.erase(mine.begin() + static_cast<long>(k));
                    break;
                case 4: {
                    int r = c.modifyClasses(dn, LDAP_MOD_ADD, {"qvTallied"});
                    rc = r == LDAP_TYPE_OR_VALUE_EXISTS ? LDAP_SUCCESS : r;
                    break;
                }
                case 5: {
                    int r = c.modifyClasses(dn, LDAP_MOD_DELETE, {"qvTallied"});
                    rc = r == LDAP_NO_SUCH_ATTRIBUTE ? LDAP_SUCCESS : r;
                    break;
                }
                case 6:
                    rc = c.modifyClasses(dn, LDAP_MOD_REPLACE, {"person", "qvTallied"});
                    break;
                case 7: {
                    size_t to = pick(homes.size());
                    rc = c.rename(dn, "cn=" + mine[k].first, to == mine[k].second ? "" : homes[to]);
                    if (rc == LDAP_SUCCESS)
                        mine[k].second = to;
                    break;
                }
                default: {
                    int r = pick(2) ? reader.addPerson("cn=r" + cn + "," + homes[pick(homes.size())], cn, true)
                                    : reader.modifyClasses(dn, LDAP_MOD_ADD, {"qvTallied"});
                    if (r != LDAP_INSUFFICIENT_ACCESS)
                        ++unexpected;
                    break;
                }
                }
                if (rc != LDAP_SUCCESS)
                    ++unexpected;
            }
        });
    for (auto& t : threads)
        t.join();
    return unexpected.load();
}

// Every counter entry below base holds the recount of its subtree (an absent
// counter counts as 0); *report lists them all.
inline bool countersMatchRecount(Client& c, const std::string& base, std::string* report) {
    bool all = true;
    report->clear();
    std::vector<std::string> counters = c.find(base, "(objectClass=qvTallyBranch)");
    if (counters.empty()) {
        *report += "no counter entry found below " + base + " (bind: " + ldap_err2string(c.bindResult()) +
                   ", search: " + ldap_err2string(c.lastSearchResult()) + ")\n";
        all = false;
    }
    for (auto& dn : counters) {
        long stored = std::max(0L, c.counter(dn)), recount = c.recount(dn);
        if (stored != recount)
            all = false;
        *report += dn + ": " + std::to_string(stored) + " counted, " + std::to_string(recount) + " found\n";
    }
    return all;
}

}  // namespace tally

#endif
