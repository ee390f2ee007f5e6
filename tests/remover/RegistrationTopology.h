// The pieces of a configuration directory's topology that the registration
// tests build, as LDIF, and the reads that check what a removal left.
#ifndef QV_TESTS_REMOVER_REGISTRATIONTOPOLOGY_H
#define QV_TESTS_REMOVER_REGISTRATIONTOPOLOGY_H

#include "tests/support/LdapClient.h"
#include "tests/support/SlapdSandbox.h"

#include <ldap.h>

#include <algorithm>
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
    explicit Directory(qvtest::SlapdServer& server)
        : client_(server.url(), server.rootDN(), server.rootPassword()) {}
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

}  // namespace removertest

#endif
