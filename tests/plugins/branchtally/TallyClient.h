// A client of a real directory server for the plug-in's tests and
// benchmark: the writes they make, the counter read and the recount it is
// checked against.
#ifndef TESTS_PLUGINS_BRANCHTALLY_TALLYCLIENT_H
#define TESTS_PLUGINS_BRANCHTALLY_TALLYCLIENT_H

#include "tests/support/LdapClient.h"

#include <strings.h>

#include <string>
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

// The plug-in's writes and reads on top of the plain test client.
class Client : public qvtest::LdapClient {
public:
    using qvtest::LdapClient::LdapClient;

    // A person, carrying the counted class when `tallied`; without sn when
    // `withSn` is false (a schema violation).
    int addPerson(const std::string& dn, const std::string& cn, bool tallied, bool withSn = true) {
        Attributes a = {{"objectClass", tallied ? std::vector<std::string>{"person", "qvTallied"}
                                                : std::vector<std::string>{"person"}},
                        {"cn", {cn}}};
        if (withSn)
            a.push_back({"sn", {cn}});
        return add(dn, a);
    }
    // An organizational unit, optionally counted and a counter entry itself.
    int addUnit(const std::string& dn, const std::string& ou, bool tallied, bool counter) {
        std::vector<std::string> classes = {"organizationalUnit"};
        if (tallied)
            classes.push_back("qvTallied");
        if (counter)
            classes.push_back("qvTallyBranch");
        return add(dn, {{"objectClass", classes}, {"ou", {ou}}});
    }
    int modifyClasses(const std::string& dn, int op, const std::vector<std::string>& classes) {
        return modify(dn, op, "objectClass", classes);
    }
    int setDescription(const std::string& dn, const std::string& text) {
        return modify(dn, LDAP_MOD_REPLACE, "description", {text});
    }

    // The counter's value, -1 when absent or unreadable.
    long counter(const std::string& dn) { return number(dn, "qvTallyCount"); }
    // One modify request with several changes: {op, type, values} each.
    struct Change {
        int op;
        std::string type;
        std::vector<std::string> values;
    };
    int modifyMany(const std::string& dn, const std::vector<Change>& changes, bool permissive = false) {
        std::vector<LDAPMod> mods(changes.size());
        std::vector<std::vector<char*>> values(changes.size());
        std::vector<LDAPMod*> list;
        for (size_t i = 0; i < changes.size(); ++i) {
            for (auto& v : changes[i].values)
                values[i].push_back(const_cast<char*>(v.c_str()));
            values[i].push_back(nullptr);
            mods[i].mod_op = changes[i].op;
            mods[i].mod_type = const_cast<char*>(changes[i].type.c_str());
            mods[i].mod_values = values[i].data();
            list.push_back(&mods[i]);
        }
        list.push_back(nullptr);
        // Permissive modify: adding a value present or deleting one absent is no error.
        LDAPControl control = {const_cast<char*>("1.2.840.113556.1.4.1413"), {0, nullptr}, 0};
        LDAPControl* controls[] = {&control, nullptr};
        return ldap_modify_ext_s(ld_, dn.c_str(), list.data(), permissive ? controls : nullptr, nullptr);
    }
    // A rename that may keep the old RDN's value.
    int renameKeeping(const std::string& dn, const std::string& newRDN, bool deleteOldRdn) {
        return ldap_rename_s(ld_, dn.c_str(), newRDN.c_str(), nullptr, deleteOldRdn ? 1 : 0, nullptr, nullptr);
    }
    // A referral object (ManageDsaIT, so it is written as an entry), and its delete.
    int addReferral(const std::string& dn, const std::string& ou, bool tallied) {
        std::vector<char*> classes = {const_cast<char*>("referral"), const_cast<char*>("extensibleObject")};
        if (tallied)
            classes.push_back(const_cast<char*>("qvTallied"));
        classes.push_back(nullptr);
        char* ous[] = {const_cast<char*>(ou.c_str()), nullptr};
        char* refs[] = {const_cast<char*>("ldap://127.0.0.1:1/o=elsewhere"), nullptr};
        LDAPMod oc = {LDAP_MOD_ADD, const_cast<char*>("objectClass"), {classes.data()}};
        LDAPMod o = {LDAP_MOD_ADD, const_cast<char*>("ou"), {ous}};
        LDAPMod r = {LDAP_MOD_ADD, const_cast<char*>("ref"), {refs}};
        LDAPMod* list[] = {&oc, &o, &r, nullptr};
        return ldap_add_ext_s(ld_, dn.c_str(), list, manageDsaIt(), nullptr);
    }
    int removeManaging(const std::string& dn) { return ldap_delete_ext_s(ld_, dn.c_str(), manageDsaIt(), nullptr); }
    // Counted entries strictly below dn, referral objects included.
    long recountManaging(const std::string& dn) {
        char noAttrs[] = LDAP_NO_ATTRS;
        char* attrs[] = {noAttrs, nullptr};
        LDAPMessage* res = nullptr;
        long n = -1;
        if (ldap_search_ext_s(ld_, dn.c_str(), LDAP_SCOPE_SUBORDINATE, "(objectClass=qvTallied)", attrs, 0,
                              manageDsaIt(), nullptr, nullptr, 0, &res) == LDAP_SUCCESS)
            n = ldap_count_entries(ld_, res);
        ldap_msgfree(res);
        return n;
    }

    // Counted entries strictly below dn, by subtree search.
    long recount(const std::string& dn) {
        long n = 0;
        for (auto& d : find(dn, "(objectClass=qvTallied)"))
            if (strcasecmp(d.c_str(), dn.c_str()) != 0)
                ++n;
        return n;
    }
private:
    static LDAPControl** manageDsaIt() {
        static LDAPControl control = {const_cast<char*>(LDAP_CONTROL_MANAGEDSAIT), {0, nullptr}, 0};
        static LDAPControl* controls[] = {&control, nullptr};
        return controls;
    }
};

}  // namespace tally

#endif
