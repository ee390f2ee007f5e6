// slapd servers that load the branchtally overlay, for the overlay's tests
// and benchmark.
#ifndef TESTS_PLUGINS_BRANCHTALLY_OVERLAY_OVERLAYSERVER_H
#define TESTS_PLUGINS_BRANCHTALLY_OVERLAY_OVERLAYSERVER_H

#include "tests/plugins/branchtally/TallyClient.h"
#include "tests/support/SlapdSandbox.h"

#include <string>
#include <vector>

#ifndef BRANCHTALLY_OVERLAY_PATH
#error "BRANCHTALLY_OVERLAY_PATH must name the built overlay module"
#endif

namespace tally {

constexpr const char* kOverlayPath = BRANCHTALLY_OVERLAY_PATH;
constexpr const char* kAdminDN = "cn=admin,o=tally";
constexpr const char* kAdminPassword = "admin-secret";

inline std::string testSchema() { return std::string(QV_SOURCE_DIR) + "/tests/plugins/branchtally/slapd/branchtally-test.schema"; }

// The slapd.conf lines of one instance.
inline std::vector<std::string> overlayLines(const std::string& attribute = "qvTallyCount",
                                             const std::string& counterClass = "qvTallyBranch",
                                             const std::string& countedClass = "qvTallied") {
    return {"overlay branchtally", "branchtally-counter-attribute " + attribute,
            "branchtally-counter-class " + counterClass, "branchtally-counted-class " + countedClass};
}

// o=tally holding kTree, with the overlay module loaded and `lines` in the
// database after its own.
inline qvtest::SlapdOptions overlayOptions(const std::vector<std::string>& lines = overlayLines(),
                                           const std::string& module = kOverlayPath) {
    qvtest::SlapdOptions o;
    o.schema(testSchema());
    o.globalLines.push_back("moduleload " + module);
    o.rootDN = kAdminDN;
    o.rootPassword = kAdminPassword;
    o.database("o=tally").ldif(kTree);
    for (const std::string& l : lines)
        o.configLine(l);
    // the reader may only read, whatever the sandbox grants users
    o.configLine(std::string("access to * by dn.exact=\"") + kReader + "\" read by * break");
    return o;
}

}  // namespace tally

#endif
