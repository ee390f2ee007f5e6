// Ports for test servers: free, distinct, and out of the way of the ports
// the kernel gives outgoing connections.
#include "tests/support/LoopbackPorts.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fstream>
#include <netinet/in.h>
#include <set>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Asks for four ports in each of three rounds and checks that none of the twelve repeats and that
// each can be bound on loopback. The bind check closes its socket at once, so it does not hold the
// port.
bool bindable(int port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    bool ok = fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    if (fd >= 0)
        close(fd);
    return ok;
}

TEST(LoopbackPorts, FreeDistinctAndBelowTheOutgoingRange) {
    int low = 0, high = 0;
    std::ifstream("/proc/sys/net/ipv4/ip_local_port_range") >> low >> high;
    std::set<int> seen;
    for (int round = 0; round < 3; ++round) {
        std::vector<int> ports = qvtest::freeLoopbackPorts(4);
        ASSERT_EQ(ports.size(), 4u);
        for (int p : ports) {
            EXPECT_TRUE(seen.insert(p).second) << p << " handed out twice";
            EXPECT_TRUE(bindable(p)) << p;
            // If the range cannot be read, low stays 0 and this check is skipped, as it is for a
            // range starting at 11000 or lower. With low at 32768, every port must be under 32768.
            if (low > 11000) {
                EXPECT_LT(p, low) << "in the range of outgoing connections";
            }
        }
    }
}

}  // namespace
