// The built library loaded into a real directory server, counting adds from
// many clients at once.
#include "tests/support/SlapdSandbox.h"

#include <gtest/gtest.h>
#include <ldap.h>

#include <atomic>
#include <cstdio>
#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace {

const char* kArgs = "counterAttribute=qvTallyCount counterObjectClass=qvTallyBranch requiredObjectClass=qvTallied";
const char* kRegion = "ou=region,o=tally";
const char* kUnit = "ou=unit,ou=plain,ou=region,o=tally";

std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// One client connection, bound as the administrator.
class Client {
 public:
  Client(const std::string& url, const std::string& dn, const std::string& pw) {
    if (ldap_initialize(&ld_, url.c_str()) != LDAP_SUCCESS) return;
    int v3 = LDAP_VERSION3;
    ldap_set_option(ld_, LDAP_OPT_PROTOCOL_VERSION, &v3);
    berval cred{pw.size(), const_cast<char*>(pw.data())};
    bound_ = ldap_sasl_bind_s(ld_, dn.c_str(), LDAP_SASL_SIMPLE, &cred, nullptr, nullptr, nullptr) == LDAP_SUCCESS;
  }
  ~Client() {
    if (ld_) ldap_unbind_ext_s(ld_, nullptr, nullptr);
  }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;
  bool ok() const { return bound_; }

  int addPerson(const std::string& dn, const std::string& cn, bool tallied) {
    char oc[] = "objectClass", cnT[] = "cn", snT[] = "sn";
    char person[] = "person", tal[] = "qvTallied";
    char* ocs[] = {person, tallied ? tal : nullptr, nullptr};
    char* cns[] = {const_cast<char*>(cn.c_str()), nullptr};
    char* sns[] = {const_cast<char*>(cn.c_str()), nullptr};
    LDAPMod m1{LDAP_MOD_ADD, oc, {ocs}}, m2{LDAP_MOD_ADD, cnT, {cns}}, m3{LDAP_MOD_ADD, snT, {sns}};
    LDAPMod* mods[] = {&m1, &m2, &m3, nullptr};
    return ldap_add_ext_s(ld_, dn.c_str(), mods, nullptr, nullptr);
  }
  int modifyClass(const std::string& dn, int op, const char* cls) {
    char oc[] = "objectClass";
    char* vals[] = {const_cast<char*>(cls), nullptr};
    LDAPMod m{op, oc, {vals}};
    LDAPMod* mods[] = {&m, nullptr};
    return ldap_modify_ext_s(ld_, dn.c_str(), mods, nullptr, nullptr);
  }
  int remove(const std::string& dn) { return ldap_delete_ext_s(ld_, dn.c_str(), nullptr, nullptr); }

  // The counter's value, -1 when absent or unreadable.
  long counter(const std::string& dn) {
    char attr[] = "qvTallyCount";
    char* attrs[] = {attr, nullptr};
    LDAPMessage* res = nullptr;
    long value = -1;
    if (ldap_search_ext_s(ld_, dn.c_str(), LDAP_SCOPE_BASE, "(objectClass=*)", attrs, 0, nullptr, nullptr, nullptr,
                          0, &res) == LDAP_SUCCESS) {
      if (LDAPMessage* e = ldap_first_entry(ld_, res)) {
        if (berval** v = ldap_get_values_len(ld_, e, attr)) {
          if (v[0]) value = std::stol(std::string(v[0]->bv_val, v[0]->bv_len));
          ldap_value_free_len(v);
        }
      }
    }
    if (res) ldap_msgfree(res);
    return value;
  }
  // Entries below dn carrying the class, by subtree search.
  int countBelow(const std::string& dn, const char* cls) {
    char noAttrs[] = LDAP_NO_ATTRS;
    char* attrs[] = {noAttrs, nullptr};
    std::string filter = std::string("(objectClass=") + cls + ")";
    LDAPMessage* res = nullptr;
    int n = -1;
    if (ldap_search_ext_s(ld_, dn.c_str(), LDAP_SCOPE_ONELEVEL, filter.c_str(), attrs, 0, nullptr, nullptr, nullptr,
                          0, &res) == LDAP_SUCCESS ||
        res != nullptr)
      n = ldap_count_entries(ld_, res);
    if (res) ldap_msgfree(res);
    return n;
  }

 private:
  LDAP* ld_ = nullptr;
  bool bound_ = false;
};

// This server runs post-operation handlers after it has answered the client,
// so a counter catches up shortly after the operation returns. Reads until
// the value is `want` (or a few seconds have passed) and returns the last.
long settled(Client& c, const std::string& dn, long want) {
  long v = c.counter(dn);
  for (int i = 0; i < 500 && v != want; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    v = c.counter(dn);
  }
  return v;
}

class BranchtallySlapd : public ::testing::Test {
 protected:
  void SetUp() override {
    logDir = qvtest::makeTempDir("branchtally-log");
    ASSERT_FALSE(logDir.empty());
    qvtest::SlapdOptions o;
    o.sizeLimit = 10000;
    // The plug-in's internal writes need the database to have a root DN.
    o.rootDN = "cn=admin,o=tally";
    o.globalLines.push_back("pluginlog " + logDir + "/plugin.log");
    o.schema(std::string(QV_SOURCE_DIR) + "/tests/plugins/branchtally/slapd/branchtally-test.schema");
    o.database("o=tally")
        .configLine(std::string("plugin postoperation ") + BRANCHTALLY_SLAPD_PATH +
                    " QVSubtreeEntryCounterPostOp_Init " + kArgs)
        .ldif("dn: o=tally\nobjectClass: organization\no: tally\n\n"
              "dn: ou=region,o=tally\nobjectClass: organizationalUnit\nobjectClass: qvTallyBranch\nou: region\n\n"
              "dn: ou=plain,ou=region,o=tally\nobjectClass: organizationalUnit\nou: plain\n\n"
              "dn: ou=unit,ou=plain,ou=region,o=tally\nobjectClass: organizationalUnit\nobjectClass: qvTallyBranch\n"
              "ou: unit\n");
    server = std::make_unique<qvtest::SlapdServer>(o);
    std::string why;
    ASSERT_TRUE(server->start(&why)) << why;
  }
  void TearDown() override {
    if (server) server->stop();
    if (HasFailure()) std::fprintf(stderr, "plugin log:\n%s\n", pluginLog().substr(0, 4000).c_str());
    if (!logDir.empty()) qvtest::runProgram({"rm", "-rf", logDir});
  }
  std::string pluginLog() { return readFile(logDir + "/plugin.log"); }

  std::string logDir;
  std::unique_ptr<qvtest::SlapdServer> server;
};

TEST_F(BranchtallySlapd, LoadsAndCountsAddsFromManyClientsExactly) {
  EXPECT_NE(std::string::npos,
            pluginLog().find("QVSubtreeEntryCounterPostOp_Init: plugin loaded with arguments "
                             "\"counterAttribute=qvTallyCount\" \"counterObjectClass=qvTallyBranch\" "
                             "\"requiredObjectClass=qvTallied\" \n"))
      << pluginLog();

  constexpr int kClients = 16, kPerClient = 40;
  std::atomic<int> failures{0};
  std::atomic<bool> done{false};
  std::vector<long> samples, regionSamples;
  std::thread reader([&] {
    Client c(server->url(), server->rootDN(), server->rootPassword());
    while (!done) {
      samples.push_back(c.counter(kUnit));
      regionSamples.push_back(c.counter(kRegion));
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  std::vector<std::thread> clients;
  for (int t = 0; t < kClients; ++t)
    clients.emplace_back([&, t] {
      Client c(server->url(), server->rootDN(), server->rootPassword());
      if (!c.ok()) {
        ++failures;
        return;
      }
      for (int i = 0; i < kPerClient; ++i) {
        std::string cn = "p" + std::to_string(t) + "-" + std::to_string(i);
        // Every fifth entry does not carry the class and must not count.
        if (c.addPerson("cn=" + cn + "," + kUnit, cn, i % 5 != 0) != LDAP_SUCCESS) ++failures;
      }
    });
  for (auto& t : clients) t.join();
  done = true;
  reader.join();
  ASSERT_EQ(0, failures.load());

  Client c(server->url(), server->rootDN(), server->rootPassword());
  ASSERT_TRUE(c.ok());
  const long expected = kClients * kPerClient * 4 / 5;
  EXPECT_EQ(expected, c.countBelow(kUnit, "qvTallied"));
  EXPECT_EQ(expected, settled(c, kUnit, expected));
  EXPECT_EQ(expected, settled(c, kRegion, expected));
  // Settled means settled: nothing more arrives.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(expected, c.counter(kUnit));
  EXPECT_EQ(-1, c.counter("ou=plain,ou=region,o=tally"));  // not a counter entry
  EXPECT_EQ(std::string::npos, pluginLog().find("POSTOP ADD result")) << "a counter update failed";
  // Both counters only ever rose while the clients were adding, and were seen
  // on their way.
  for (auto* series : {&samples, &regionSamples}) {
    long last = -1;
    bool between = false;
    for (long s : *series) {
      EXPECT_GE(s, last);
      last = s;
      between = between || (s > 0 && s < expected);
    }
    EXPECT_TRUE(between);
  }
}

// What this server hands its post-operation plug-ins differs from the rules
// the plug-in was written for; these are the consequences.
TEST_F(BranchtallySlapd, ServerSpecificOutcomes) {
  Client c(server->url(), server->rootDN(), server->rootPassword());
  ASSERT_TRUE(c.ok());
  std::string dn = std::string("cn=a,") + kUnit;
  ASSERT_EQ(LDAP_SUCCESS, c.addPerson(dn, "a", false));
  EXPECT_EQ(-1, c.counter(kUnit));
  ASSERT_EQ(LDAP_SUCCESS, c.modifyClass(dn, LDAP_MOD_ADD, "qvTallied"));
  EXPECT_EQ(1, settled(c, kUnit, 1));
  EXPECT_EQ(1, settled(c, kRegion, 1));
  // A failed add reaches the handler as a success: it counts.
  EXPECT_EQ(LDAP_ALREADY_EXISTS, c.addPerson(dn, "a", true));
  EXPECT_EQ(2, settled(c, kUnit, 2));
  EXPECT_EQ(2, settled(c, kRegion, 2));
  // No entry before the operation is given: deletes count nothing. A later
  // counted add shows that the delete's handler has long been done.
  ASSERT_EQ(LDAP_SUCCESS, c.remove(dn));
  ASSERT_EQ(LDAP_SUCCESS, c.addPerson(std::string("cn=b,") + kUnit, "b", true));
  EXPECT_EQ(3, settled(c, kUnit, 3));
  EXPECT_EQ(3, settled(c, kRegion, 3));
}

}  // namespace
