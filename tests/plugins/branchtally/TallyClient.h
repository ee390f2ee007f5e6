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
    // Counted entries strictly below dn, by subtree search.
    long recount(const std::string& dn) {
        long n = 0;
        for (auto& d : find(dn, "(objectClass=qvTallied)"))
            if (strcasecmp(d.c_str(), dn.c_str()) != 0)
                ++n;
        return n;
    }
};

}  // namespace tally

#endif
