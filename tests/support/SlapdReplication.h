// Replicated slapd topologies for tests: providers that replicate each other
// (multi-provider, accesslog, delta-syncrepl), read-only consumers of one
// provider (delta or plain syncrepl), and a wait until they all agree.
//
//   std::vector<int> ports = qvtest::freeLoopbackPorts(4);
//   qvtest::ReplicaBase base;            // suffix, administrator, schema, modules,
//   base.dbLines = {...};                // lines every server's replicated database gets
//   SlapdServer p1(qvtest::multiProvider(base, 1, ports, {0, 1, 2}));   // ports[0], peers ports[1], ports[2]
//   SlapdServer c(qvtest::consumer(base, ports[3], ports[0], qvtest::Sync::delta));
//   ... qvtest::waitUntilAgreed({&p1, ..., &c}, base.suffix, 60000, &why)
//
// Every server binds to the others as the administrator, the root DN of its
// replicated database. Servers started empty refresh everything from their
// provider; one of them may carry the initial LDIF.
#ifndef QV_TESTS_SUPPORT_SLAPDREPLICATION_H
#define QV_TESTS_SUPPORT_SLAPDREPLICATION_H

#include "tests/support/LoopbackPorts.h"
#include "tests/support/SlapdSandbox.h"

#include <string>
#include <vector>

namespace qvtest {

struct ReplicaBase {
    std::string suffix = "o=QuorvaneRoot";
    std::string rootDN = "cn=Sandbox Admin,o=QuorvaneRoot";  // must lie under suffix
    std::string rootPassword = "manager-secret";
    std::vector<std::string> schemaFiles;
    std::vector<std::string> globalLines;  // moduleload lines and the like
    std::vector<std::string> dbLines;      // the replicated database's own lines (its overlays)
    bool dbLinesFirst = false;             // before syncprov and accesslog, whose overlays then run first
};

enum class Sync { delta, plain };

// Provider `self` (index into ports, serverID self + 1) of a group of
// providers at `ports[group[i]]`, each replicating every other by
// delta-syncrepl; ldif (may be empty) is loaded into it before start.
SlapdOptions multiProvider(const ReplicaBase& base, size_t self, const std::vector<int>& ports,
                           const std::vector<size_t>& group, const std::string& ldif = std::string());
// A provider on its own (syncprov, and accesslog for delta consumers).
SlapdOptions provider(const ReplicaBase& base, int port, const std::string& ldif = std::string());
// A read-only refreshAndPersist consumer of the provider at providerPort.
SlapdOptions consumer(const ReplicaBase& base, int port, int providerPort, Sync sync);

// Waits until every server holds the same contextCSN values (but the one
// slapadd stamps) and the same entries below suffix, twice in a row; false
// (with what differed) after limitMs.
bool waitUntilAgreed(const std::vector<SlapdServer*>& servers, const ReplicaBase& base, int limitMs,
                     std::string* why);

}  // namespace qvtest

#endif
