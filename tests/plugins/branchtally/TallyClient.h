// A client of a real directory server for the plug-in's tests: the writes
// the tests make, the counter read and the recount it is checked against.
#ifndef TESTS_PLUGINS_BRANCHTALLY_TALLYCLIENT_H
#define TESTS_PLUGINS_BRANCHTALLY_TALLYCLIENT_H

#include <ldap.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace tally {

constexpr const char* kArgs =
    "counterAttribute=qvTallyCount counterObjectClass=qvTallyBranch requiredObjectClass=qvTallied";

// The tree of the real-server tests: two counter entries above ou=unit with a
// plain one between them, a third counter branch beside them, and a user who
// may only read.
constexpr const char* kRegion = "ou=region,o=tally";
constexpr const char* kPlain = "ou=plain,ou=region,o=tally";  // not a counter entry
constexpr const char* kUnit = "ou=unit,ou=plain,ou=region,o=tally";
constexpr const char* kEast = "ou=east,o=tally";
constexpr const char* kReader = "cn=reader,o=tally";
constexpr const char* kReaderPassword = "reader-secret";
constexpr const char* kTree =
    "dn: o=tally\nobjectClass: organization\no: tally\n\n"
    "dn: ou=region,o=tally\nobjectClass: organizationalUnit\nobjectClass: qvTallyBranch\nou: region\n\n"
    "dn: ou=plain,ou=region,o=tally\nobjectClass: organizationalUnit\nou: plain\n\n"
    "dn: ou=unit,ou=plain,ou=region,o=tally\nobjectClass: organizationalUnit\nobjectClass: qvTallyBranch\n"
    "ou: unit\n\n"
    "dn: ou=east,o=tally\nobjectClass: organizationalUnit\nobjectClass: qvTallyBranch\nou: east\n\n"
    "dn: cn=reader,o=tally\nobjectClass: person\ncn: reader\nsn: reader\nuserPassword: reader-secret\n";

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

  // A person, carrying the counted class when `tallied`; without sn when
  // `withSn` is false (a schema violation).
  int addPerson(const std::string& dn, const std::string& cn, bool tallied, bool withSn = true) {
    char oc[] = "objectClass", cnT[] = "cn", snT[] = "sn";
    char person[] = "person", tal[] = "qvTallied";
    char* ocs[] = {person, tallied ? tal : nullptr, nullptr};
    char* cns[] = {const_cast<char*>(cn.c_str()), nullptr};
    char* sns[] = {const_cast<char*>(cn.c_str()), nullptr};
    LDAPMod m1{LDAP_MOD_ADD, oc, {ocs}}, m2{LDAP_MOD_ADD, cnT, {cns}}, m3{LDAP_MOD_ADD, snT, {sns}};
    LDAPMod* mods[] = {&m1, &m2, withSn ? &m3 : nullptr, nullptr};
    return ldap_add_ext_s(ld_, dn.c_str(), mods, nullptr, nullptr);
  }
  // An organizational unit, optionally counted and a counter entry itself.
  int addUnit(const std::string& dn, const std::string& ou, bool tallied, bool counter) {
    char oc[] = "objectClass", ouT[] = "ou";
    char unit[] = "organizationalUnit", tal[] = "qvTallied", br[] = "qvTallyBranch";
    char* ocs[4] = {unit, nullptr, nullptr, nullptr};
    int n = 1;
    if (tallied) ocs[n++] = tal;
    if (counter) ocs[n++] = br;
    char* ous[] = {const_cast<char*>(ou.c_str()), nullptr};
    LDAPMod m1{LDAP_MOD_ADD, oc, {ocs}}, m2{LDAP_MOD_ADD, ouT, {ous}};
    LDAPMod* mods[] = {&m1, &m2, nullptr};
    return ldap_add_ext_s(ld_, dn.c_str(), mods, nullptr, nullptr);
  }
  int modifyClasses(const std::string& dn, int op, std::vector<std::string> classes) {
    char oc[] = "objectClass";
    std::vector<char*> vals;
    for (auto& c : classes) vals.push_back(&c[0]);
    vals.push_back(nullptr);
    LDAPMod m{op, oc, {vals.data()}};
    LDAPMod* mods[] = {&m, nullptr};
    return ldap_modify_ext_s(ld_, dn.c_str(), mods, nullptr, nullptr);
  }
  int setDescription(const std::string& dn, const std::string& text) {
    char type[] = "description";
    char* vals[] = {const_cast<char*>(text.c_str()), nullptr};
    LDAPMod m{LDAP_MOD_REPLACE, type, {vals}};
    LDAPMod* mods[] = {&m, nullptr};
    return ldap_modify_ext_s(ld_, dn.c_str(), mods, nullptr, nullptr);
  }
  int remove(const std::string& dn) { return ldap_delete_ext_s(ld_, dn.c_str(), nullptr, nullptr); }
  // Renames dn to newRDN; an empty newSuperior keeps the parent.
  int rename(const std::string& dn, const std::string& newRDN, const std::string& newSuperior) {
    return ldap_rename_s(ld_, dn.c_str(), newRDN.c_str(), newSuperior.empty() ? nullptr : newSuperior.c_str(), 1,
                         nullptr, nullptr);
  }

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
  // DNs below `base` (base included) that the filter matches; empty on failure.
  std::vector<std::string> find(const std::string& base, const std::string& filter, int scope = LDAP_SCOPE_SUBTREE) {
    char noAttrs[] = LDAP_NO_ATTRS;
    char* attrs[] = {noAttrs, nullptr};
    LDAPMessage* res = nullptr;
    std::vector<std::string> out;
    if (ldap_search_ext_s(ld_, base.c_str(), scope, filter.c_str(), attrs, 0, nullptr, nullptr, nullptr, 0, &res) ==
        LDAP_SUCCESS) {
      for (LDAPMessage* e = ldap_first_entry(ld_, res); e != nullptr; e = ldap_next_entry(ld_, e)) {
        char* dn = ldap_get_dn(ld_, e);
        if (dn) out.push_back(dn);
        ldap_memfree(dn);
      }
    }
    if (res) ldap_msgfree(res);
    return out;
  }
  // Counted entries strictly below dn, by subtree search.
  long recount(const std::string& dn) {
    long n = 0;
    for (auto& d : find(dn, "(objectClass=qvTallied)"))
      if (strcasecmp(d.c_str(), dn.c_str()) != 0) ++n;
    return n;
  }

 private:
  LDAP* ld_ = nullptr;
  bool bound_ = false;
};

// The server runs post-operation handlers after it has answered the client,
// so a counter catches up shortly after the operation returns. Polls until
// `done` holds or a few seconds have passed; the last result.
inline bool eventually(const std::function<bool()>& done, int ms = 10000) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return done();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

}  // namespace tally

#endif
