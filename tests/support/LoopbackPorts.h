// Ports for test servers on 127.0.0.1.
#ifndef QV_TESTS_SUPPORT_LOOPBACKPORTS_H
#define QV_TESTS_SUPPORT_LOOPBACKPORTS_H

#include <vector>

namespace qvtest {

// n distinct loopback ports that were free a moment ago; empty when there are
// not that many. They lie below the range the kernel gives outgoing
// connections (net.ipv4.ip_local_port_range), so that no client connection,
// of this test or another, takes one as its own port between the choice and
// the server's bind, or while a killed server is down. No port is handed out
// twice in one process.
std::vector<int> freeLoopbackPorts(int n);

}  // namespace qvtest

#endif
