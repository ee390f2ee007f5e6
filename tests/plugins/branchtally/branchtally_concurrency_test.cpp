// Many client operations at once: every counter must equal a recount of the
// counted entries below it when they are done.
#include "tests/plugins/branchtally/host/ConformingHost.h"

#include <gtest/gtest.h>
#include <strings.h>

#include <atomic>
#include <random>
#include <string>
#include <thread>

using namespace qvhost;

namespace {

constexpr int kThreads = 16;
constexpr int kOpsPerThread = 2000;
constexpr int kNamesPerGroup = 24;  // few names, so threads collide on entries
constexpr int kFixedPerGroup = 40;  // untouched counted entries keep counters off 0

// Counter entries on two levels (c1 and its groups; c2 above plain groups).
std::vector<std::string> groups() {
  return {"ou=g0,ou=c1,o=t", "ou=g1,ou=c1,o=t", "ou=g2,ou=c1,o=t", "ou=h0,ou=c2,o=t", "ou=h1,ou=c2,o=t"};
}
const std::vector<std::string> kCounters = {"ou=c1,o=t", "ou=c2,o=t", "ou=g0,ou=c1,o=t", "ou=g1,ou=c1,o=t",
                                            "ou=g2,ou=c1,o=t"};

bool counted(const Entry& e) {
  for (auto& v : values(e, "objectclass"))
    if (strcasecmp(v.c_str(), "person") == 0) return true;
  return false;
}

int recount(const Host& host, const std::string& counter) {
  std::string suffix = "," + normalizeDN(counter);
  int n = 0;
  for (auto& dn : host.allDNs()) {
    std::string d = normalizeDN(dn);
    if (d.size() <= suffix.size() || d.compare(d.size() - suffix.size(), suffix.size(), suffix) != 0) continue;
    Entry e;
    if (host.get(dn, &e) && counted(e)) ++n;
  }
  return n;
}

TEST(BranchtallyConcurrency, CountersEqualARecountAfterMixedOperations) {
  Host host;
  ASSERT_EQ(0, host.load(BRANCHTALLY_PATH, {"counterAttribute=entryCount", "counterObjectClass=branch",
                                            "requiredObjectClass=person"}));
  host.setLogging(false);
  host.put(makeEntry("o=t", {{"objectclass", "organization"}}));
  host.put(makeEntry("ou=c1,o=t", {{"objectclass", "branch"}}));
  host.put(makeEntry("ou=c2,o=t", {{"objectclass", "branch"}}));
  for (auto& g : groups())
    host.put(makeEntry(g, {{"objectclass", "organizationalUnit"}, {"objectclass", g[3] == 'g' ? "branch" : "ou"}}));
  for (auto& g : groups())
    for (int i = 0; i < kFixedPerGroup; ++i) host.put(makeEntry("cn=fixed" + std::to_string(i) + "," + g, {{"objectclass", "person"}}));
  for (auto& c : kCounters) {
    Entry e;
    ASSERT_TRUE(host.get(c, &e));
    e.attrs.push_back(slapi_attr{"entryCount", {slapi_value{std::to_string(recount(host, c))}}});
    host.put(e);
  }

  std::atomic<int> handlerFailures{0}, clientAnswers{0}, succeeded{0};
  auto worker = [&](unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<std::string> gs = groups();
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    for (int i = 0; i < kOpsPerThread; ++i) {
      const std::string& g = gs[static_cast<size_t>(pick(static_cast<int>(gs.size())))];
      std::string dn = "cn=e" + std::to_string(pick(kNamesPerGroup)) + "," + g;
      OpOutcome out;
      bool renamed = false;
      switch (pick(9)) {
        case 0:
        case 1: out = host.add(makeEntry(dn, {{"objectclass", pick(3) ? "person" : "device"}})); break;
        case 2: out = host.remove(dn); break;
        case 3: out = host.modify(dn, {{LDAP_MOD_ADD, "objectclass", {"person"}}}); break;
        case 4: out = host.modify(dn, {{LDAP_MOD_DELETE, "objectclass", {"person"}}}); break;
        case 5: out = host.modify(dn, {{LDAP_MOD_REPLACE, "objectclass", {"device"}}}); break;
        case 6: out = host.modify(dn, {{LDAP_MOD_REPLACE, "objectclass", {"device", "person"}}}); break;
        case 7: out = host.modify(dn, {{LDAP_MOD_REPLACE, "description", {"d" + std::to_string(i)}}}); break;
        case 8:
          out = host.rename(dn, "cn=e" + std::to_string(pick(kNamesPerGroup)));
          renamed = true;
          break;
      }
      if (!renamed && out.handlerReturn != 0) ++handlerFailures;
      clientAnswers += out.clientResults;
      if (out.resultCode == 0) ++succeeded;
    }
  };
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) threads.emplace_back(worker, 1000u + static_cast<unsigned>(t));
  for (auto& t : threads) t.join();

  EXPECT_EQ(0, handlerFailures.load());
  EXPECT_EQ(0, clientAnswers.load());
  EXPECT_EQ(0, host.lockOrderViolations());
  EXPECT_GT(succeeded.load(), kThreads * kOpsPerThread / 4);  // the mix really changed the directory
  for (auto& c : kCounters) EXPECT_EQ(std::to_string(recount(host, c)), host.first(c, "entryCount")) << c;
}

}  // namespace
