// Reading and seeding the test directory for the topology tests.
//
// Reads go through ldapsearch, independent of the library under test, so a
// fault in the library's reading side cannot hide a fault in its writes.
#ifndef TESTS_SETUP_TOPOLOGY_TOPOLOGYTESTSUPPORT_H
#define TESTS_SETUP_TOPOLOGY_TOPOLOGYTESTSUPPORT_H

#include <strings.h>

#include <ldap.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "setup/ldap/Ldap.h"
#include "setup/ldap/LdapEntry.h"
#include "setup/topology/EntryWaitSeam.h"
#include "setup/util/Base64.h"
#include "tests/support/SlapdSandbox.h"

namespace topotest {

struct Entry {
    std::string dn;
    std::vector<std::pair<std::string, std::string>> attrs;

    std::vector<std::string> values(const std::string& name) const {
        std::vector<std::string> out;
        for (const auto& a : attrs)
            if (strcasecmp(a.first.c_str(), name.c_str()) == 0)
                out.push_back(a.second);
        return out;
    }
    std::string first(const std::string& name) const {
        std::vector<std::string> v = values(name);
        return v.empty() ? std::string() : v[0];
    }
    bool has(const std::string& name) const { return !values(name).empty(); }
};

// LDAPv3 form in lower case: the same DN compares equal whatever its blanks.
inline std::string normDN(const std::string& dn) {
    std::string out = dn;
    LDAPDN parsed = nullptr;
    if (ldap_str2dn(dn.c_str(), &parsed, LDAP_DN_FORMAT_LDAP) == LDAP_SUCCESS) {
        char* text = nullptr;
        if (ldap_dn2str(parsed, &text, LDAP_DN_FORMAT_LDAPV3) == LDAP_SUCCESS && text != nullptr)
            out = text;
        ldap_memfree(text);
    }
    ldap_dnfree(parsed);
    for (char& c : out)
        c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return out;
}

inline std::vector<std::string> normDNs(const std::vector<std::string>& dns) {
    std::vector<std::string> out;
    for (const std::string& d : dns)
        out.push_back(normDN(d));
    return out;
}

inline std::string decodeValue(const std::string& line, size_t colon) {
    if (colon + 1 < line.size() && line[colon + 1] == ':') {
        std::string text = line.substr(colon + 2);
        while (!text.empty() && text[0] == ' ')
            text.erase(0, 1);
        std::vector<unsigned char> out(text.size() + 4);
        int n = base64_decode(text.c_str(), out.data());
        return n > 0 ? std::string(reinterpret_cast<char*>(out.data()), static_cast<size_t>(n)) : std::string();
    }
    std::string v = line.substr(colon + 1);
    if (!v.empty() && v[0] == ' ')
        v.erase(0, 1);
    return v;
}

// Entries at `base` with `scope` ("base", "one" or "sub"), read as the
// administrator; empty when there are none (or the base is missing).
inline std::vector<Entry> search(const qvtest::SlapdServer& server, const std::string& base,
                                 const std::string& scope = "base", const std::string& filter = "(objectclass=*)") {
    std::string out;
    qvtest::runProgram({"ldapsearch", "-LLL", "-o", "ldif-wrap=no", "-x", "-H", server.url(), "-D", server.rootDN(),
                        "-w", server.rootPassword(), "-b", base, "-s", scope, filter},
                       &out);
    std::vector<Entry> entries;
    size_t pos = 0;
    while (pos < out.size()) {
        size_t end = out.find('\n', pos);
        std::string line = out.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        pos = end == std::string::npos ? out.size() : end + 1;
        if (line.empty() || line[0] == '#')
            continue;
        size_t colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        std::string name = line.substr(0, colon);
        std::string value = decodeValue(line, colon);
        if (strcasecmp(name.c_str(), "dn") == 0)
            entries.push_back(Entry{value, {}});
        else if (!entries.empty())
            entries.back().attrs.emplace_back(name, value);
    }
    return entries;
}

inline bool exists(const qvtest::SlapdServer& server, const std::string& dn) { return !search(server, dn).empty(); }

inline Entry read(const qvtest::SlapdServer& server, const std::string& dn) {
    std::vector<Entry> e = search(server, dn);
    return e.empty() ? Entry{} : e[0];
}

// A connection to `url` (the server, or a relay in front of it) with the
// root as base, bound as the server's root DN.
inline std::unique_ptr<Ldap> connectAsRoot(const qvtest::SlapdServer& server, const std::string& url) {
    LdapError err;
    std::unique_ptr<Ldap> l(new Ldap(err, (url + "/o=QuorvaneRoot").c_str(), server.rootDN().c_str(),
                                     server.rootPassword().c_str(), nullptr, nullptr));
    EXPECT_EQ(err.code(), 0);
    return l;
}

// A domain below the root, holding two access items of its own.
inline std::string domainLdif(const std::string& name) {
    return "dn: ou=" + name +
           ",o=QuorvaneRoot\nobjectClass: top\nobjectClass: organizationalUnit\n"
           "objectClass: qvAdminDomain\nou: " +
           name +
           "\naci: (targetattr=*)(version 3.0; acl \"old one\"; "
           "allow (read) userdn=\"ldap:///anyone\";)\naci: (targetattr=cn)(version 3.0; acl \"old two\"; "
           "allow (read) userdn=\"ldap:///anyone\";)\n\n";
}

// A registered product: global preferences, host, server group, the product
// entry and one server instance per id, each with a cn=configuration below it.
// DNs are written with ", " as the library writes them.
struct Registration {
    std::string domain = "ou=d, o=QuorvaneRoot";
    std::string host = "h1.example.com";
    std::string group = "Server Group";
    std::string product = "Directory Server";
    std::vector<std::string> sies = {"slapd-a"};
    bool withPrefs = true;

    std::string hostDN() const { return "cn=" + host + ", " + domain; }
    std::string groupDN() const { return "cn=" + group + ", " + hostDN(); }
    std::string isieDN() const { return "cn=" + product + ", " + groupDN(); }
    std::string sieDN(const std::string& id) const { return "cn=" + id + ", " + isieDN(); }

    std::string ldif() const {
        std::string l;
        if (withPrefs)
            l += "dn: ou=Global Preferences, " + domain +
                 "\nobjectClass: organizationalUnit\nou: Global Preferences\n\n";
        l += "dn: " + hostDN() + "\nobjectClass: qvHost\nobjectClass: groupOfUniqueNames\ncn: " + host +
             "\nuniqueMember: " + groupDN() + "\n\n";
        l += "dn: " + groupDN() + "\nobjectClass: qvAdminGroup\nobjectClass: groupOfUniqueNames\ncn: " + group +
             "\nqvConfigRoot: /srv/" + group + "\nuniqueMember: " + isieDN() + "\n\n";
        l += "dn: " + isieDN() + "\nobjectClass: qvApplication\nobjectClass: groupOfUniqueNames\ncn: " + product + "\n";
        for (const std::string& id : sies)
            l += "uniqueMember: " + sieDN(id) + "\n";
        l += "\n";
        for (const std::string& id : sies) {
            l += "dn: " + sieDN(id) + "\nobjectClass: quorvaneServer\nobjectClass: groupOfUniqueNames\ncn: " + id +
                 "\nqvServerID: " + id + "\n\n";
            l += "dn: cn=configuration, " + sieDN(id) + "\nobjectClass: qvDirectoryInfo\ncn: configuration\n\n";
        }
        return l;
    }
};

inline const char* rootLdif() { return "dn: o=QuorvaneRoot\nobjectClass: organization\no: QuorvaneRoot\n\n"; }

// The caller's side of one registration: the instance's entry and its
// product's, as setupCreateSIE takes them.
struct Request {
    std::unique_ptr<LdapEntry> sie;
    std::unique_ptr<LdapEntry> isie;

    explicit Request(Ldap* ldap, const std::string& serverId = "slapd-a",
                     const std::string& product = "Directory Server") {
        sie.reset(new LdapEntry(ldap));
        isie.reset(new LdapEntry(ldap));
        sie->setAttribute("objectclass", "quorvaneServer");
        sie->setAttribute("qvServerID", serverId.c_str());
        sie->setAttribute("serverProductName", product.c_str());
        sie->setAttribute("description", "first description");
        isie->setAttribute("objectclass", "top");
        isie->setAttribute("cn", product.c_str());
        isie->setAttribute("qvProductName", product.c_str());
        isie->setAttribute("qvProductVersion", "5.1");
        isie->setAttribute("qvVendor", "Example Vendor");
    }
};

// While one lives, the pauses between the checks of EntryWait.h are
// recorded instead of spent.
class RecordedSleeps {
public:
    RecordedSleeps() {
        all().clear();
        former_ = entry_wait_seam::setSleeper(record);
    }
    ~RecordedSleeps() { entry_wait_seam::setSleeper(former_); }
    RecordedSleeps(const RecordedSleeps&) = delete;
    RecordedSleeps& operator=(const RecordedSleeps&) = delete;

    // The pauses asked for so far, in seconds.
    const std::vector<unsigned>& taken() const { return all(); }
    void clear() { all().clear(); }

private:
    // The seam takes a plain function, so the record is one for the process.
    static std::vector<unsigned>& all() {
        static std::vector<unsigned> sleeps;
        return sleeps;
    }
    static void record(unsigned seconds) { all().push_back(seconds); }

    entry_wait_seam::Sleeper former_ = nullptr;
};

}  // namespace topotest

#endif
