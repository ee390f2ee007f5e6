// A slapd of our own holding a small tree whose counters were loaded offline,
// without the plug-in, and the tool run against it.
#ifndef TESTS_BRANCHTALLY_CHECK_CHECKSERVER_H
#define TESTS_BRANCHTALLY_CHECK_CHECKSERVER_H

#include "tests/branchtally-check/CheckRun.h"
#include "tests/support/SlapdSandbox.h"

#include <memory>
#include <string>
#include <vector>

namespace btchecktest {

inline const char* const kAdmin = "cn=admin,o=t";
inline const char* const kPassword = "manager-secret";
inline const std::vector<std::string> kSettings = {"counterAttribute=qvCheckCount", "counterObjectClass=qvCheckBranch",
                                                   "requiredObjectClass=qvChecked"};

inline qvtest::SlapdOptions checkServerOptions(const std::string& tree) {
    qvtest::SlapdOptions o;
    o.rootDN = kAdmin;
    o.rootPassword = kPassword;
    o.ldapi = true;
    o.schema(std::string(QV_SOURCE_DIR) + "/tests/branchtally-check/slapd/branchtally-check-test.schema");
    o.database("o=t").ldif(tree);
    return o;
}

// The tool against `server` as the administrator: `extra` options first,
// then the connection, the base and `settings`.
inline Outcome checkAsAdmin(const qvtest::SlapdServer& server, std::vector<std::string> extra,
                            const std::string& base = "o=t", const std::vector<std::string>& settings = kSettings) {
    std::vector<std::string> args = std::move(extra);
    args.insert(args.end(), {"-H", server.url(), "-b", base, "-D", kAdmin, "-w", kPassword});
    args.insert(args.end(), settings.begin(), settings.end());
    return runCheck(args);
}

// Every counter attribute value below o=t as "dn: value" lines, referral
// objects included: what a run must leave alone when it writes nothing.
inline std::string counterDump(const qvtest::SlapdServer& server) {
    std::string out;
    qvtest::runProgram({"ldapsearch", "-x", "-LLL", "-M", "-o", "ldif-wrap=no", "-H", server.url(), "-D", kAdmin, "-w",
                        kPassword, "-b", "o=t", "(qvCheckCount=*)", "qvCheckCount"},
                       &out);
    return out;
}

// The values of one attribute of one entry (referral objects as entries).
inline std::vector<std::string> storedValues(const qvtest::SlapdServer& server, const std::string& dn,
                                             const std::string& attr = "qvCheckCount") {
    std::string out;
    qvtest::runProgram({"ldapsearch", "-x", "-LLL", "-M", "-o", "ldif-wrap=no", "-H", server.url(), "-D", kAdmin, "-w",
                        kPassword, "-b", dn, "-s", "base", attr},
                       &out);
    std::vector<std::string> values;
    std::string prefix = attr + ": ";
    for (const std::string& l : lines(out))
        if (l.rfind(prefix, 0) == 0)
            values.push_back(l.substr(prefix.size()));
    return values;
}

}  // namespace btchecktest

#endif
