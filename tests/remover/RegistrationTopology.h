// The pieces of a configuration directory's topology that the registration
// tests build, as LDIF, the reads that check what a removal left, and the
// fixture that runs a removal against it.
#ifndef QV_TESTS_REMOVER_REGISTRATIONTOPOLOGY_H
#define QV_TESTS_REMOVER_REGISTRATIONTOPOLOGY_H

#include "RemoverRun.h"
#include "tests/support/LdapClient.h"
#include "tests/support/SlapdSandbox.h"

#include <gtest/gtest.h>

#include <ldap.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

namespace removertest {

inline std::string domainLdif(const std::string& dn, const std::string& ou) {
    return "dn: " + dn + "\nobjectClass: qvAdminDomain\nou: " + ou + "\n\ndn: ou=Global Preferences, " + dn +
           "\nobjectClass: organizationalUnit\nou: Global Preferences\n\n";
}
inline std::string hostLdif(const std::string& dn, const std::string& name) {
    return "dn: " + dn + "\nobjectClass: qvHost\ncn: " + name + "\nserverHostName: " + name + "\n\n";
}
inline std::string groupLdif(const std::string& dn, const std::string& cn) {
    return "dn: " + dn + "\nobjectClass: qvAdminGroup\ncn: " + cn + "\n\n";
}
inline std::string isieLdif(const std::string& dn, const std::string& root, const std::vector<std::string>& members) {
    std::string ldif = "dn: " + dn + "\nobjectClass: qvApplication\ncn: Directory Server\nqvInstalledLocation: " + root;
    for (const auto& m : members)
        ldif += "\nuniqueMember: " + m;
    return ldif + "\n\n";
}
// The SIE and its configuration entry.
inline std::string sieLdif(const std::string& dn, const std::string& id, const std::string& host,
                           const std::string& root) {
    return "dn: " + dn + "\nobjectClass: quorvaneServer\ncn: " + id + "\nserverHostName: " + host +
           "\nserverRoot: " + root + "\n\ndn: cn=configuration, " + dn +
           "\nobjectClass: qvResourceRef\ncn: configuration\n\n";
}

// Reads of the configuration directory as its administrator.
class Directory {
public:
    explicit Directory(qvtest::SlapdServer& server) : client_(server.url(), server.rootDN(), server.rootPassword()) {}
    bool exists(const std::string& dn) { return client_.count(dn, "(objectclass=*)", LDAP_SCOPE_BASE) == 1; }
    // The uniqueMember values, each as the server normalises a DN, sorted.
    std::vector<std::string> members(const std::string& dn) {
        std::vector<std::string> out;
        for (const auto& v : client_.values(dn, "uniqueMember"))
            out.push_back(normalised(v));
        std::sort(out.begin(), out.end());
        return out;
    }
    static std::string normalised(std::string dn) {
        for (size_t at; (at = dn.find(", ")) != std::string::npos;)
            dn.erase(at + 1, 1);
        return dn;
    }

private:
    qvtest::LdapClient client_;
};

// The configuration directory of the test binary (each defines it).
qvtest::SlapdServer& registrationServer();

inline const std::string& registeredHost() {
    static const std::string host = "host1.example.test";
    return host;
}

inline void apply(const std::string& ldif) {
    std::string out;
    ASSERT_EQ(registrationServer().apply(ldif, &out), 0) << out << "\n" << ldif;
}

// One administration domain per case, with this host in it.
struct Place {
    std::string domain, host;
    std::string group(int n) const { return "cn=Server Group" + (n > 1 ? " " + std::to_string(n) : "") + ", " + host; }
    std::string isie(int n) const { return "cn=Directory Server, " + group(n); }
    std::string sie(int n, const std::string& id) const { return "cn=" + id + ", " + isie(n); }
};

inline Place newPlace(const std::string& label) {
    static int count = 0;
    Place p;
    std::string ou = "d" + std::to_string(++count) + "-" + label;
    p.domain = "ou=" + ou + ", o=QuorvaneRoot";
    p.host = "cn=" + registeredHost() + ", " + p.domain;
    apply(domainLdif(p.domain, ou) + hostLdif(p.host, registeredHost()));
    return p;
}

// The product entry 1 of the place, in root, listing the SIE of id.
inline void registerInstance(const Place& p, const std::string& id, const std::string& root) {
    apply(groupLdif(p.group(1), "Server Group") + isieLdif(p.isie(1), root, {p.sie(1, id)}) +
          sieLdif(p.sie(1, id), id, registeredHost(), root));
}

// A server root and the answer file that removes one of its instances.
class Registration : public ::testing::Test {
protected:
    std::string answers(const std::string& id, const std::string& root, const std::string& connection = "") {
        qvtest::SlapdServer& server = registrationServer();
        std::string text = "[uninstall]\nServerIdentifier = " + id + "\nServerRoot = " + root +
                           "\nFullMachineName = " + registeredHost() + "\n" +
                           (connection.empty() ? "LDAPHost = 127.0.0.1\nLDAPPort = " + std::to_string(server.port()) +
                                                     "\nSuffix = o=QuorvaneRoot\n"
                                               : connection) +
                           "ConfigDirectoryAdminID = " + server.rootDN() +
                           "\nConfigDirectoryAdminPwd = " + server.rootPassword() + "\n";
        std::string path = sr_.base() + "/answer.inf";
        std::ofstream(path) << text;
        return path;
    }
    RunResult remove(const std::string& id, const std::string& root, const std::string& connection = "") {
        return runRemover({"-f", answers(id, root, connection)}, {});
    }
    ServerRoot sr_;
    Directory dir_{registrationServer()};
};

}  // namespace removertest

#endif
