#include "tests/support/LoopbackPorts.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <mutex>
#include <random>
#include <set>

namespace qvtest {

namespace {

constexpr int kLowest = 10000;  // below: ports that system services tend to claim

// The first port the kernel gives outgoing connections.
int firstEphemeralPort() {
    std::ifstream in("/proc/sys/net/ipv4/ip_local_port_range");
    int low = 0, high = 0;
    if (!(in >> low >> high) || low <= 0)
        return 32768;  // the kernel's default
    return low;
}

// A socket bound to 127.0.0.1:port (port 0: one the kernel picks), or -1.
int bindLoopback(int port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

int boundPort(int fd) {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    return getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0 ? ntohs(a.sin_port) : 0;
}

}  // namespace

std::vector<int> freeLoopbackPorts(int n) {
    static std::mutex mutex;
    static std::set<int> handedOut;
    std::lock_guard<std::mutex> lock(mutex);

    // Each port stays bound until all are found, so none comes twice.
    std::vector<int> fds, ports;
    const int first = kLowest, span = firstEphemeralPort() - kLowest;
    if (span >= 1000) {
        // a random starting point, so that tests choosing at once rarely meet
        std::random_device seed;
        int at = static_cast<int>(seed() % static_cast<unsigned>(span));
        for (int tried = 0; tried < span && static_cast<int>(ports.size()) < n; ++tried, at = (at + 1) % span) {
            int port = first + at;
            if (handedOut.count(port))
                continue;
            int fd = bindLoopback(port);
            if (fd < 0)
                continue;
            fds.push_back(fd);
            ports.push_back(port);
        }
    } else {
        // no room below the outgoing range: let the kernel choose
        while (static_cast<int>(ports.size()) < n) {
            int fd = bindLoopback(0);
            if (fd < 0)
                break;
            fds.push_back(fd);
            ports.push_back(boundPort(fd));
        }
    }
    for (int fd : fds)
        close(fd);
    if (static_cast<int>(ports.size()) != n)
        return {};
    handedOut.insert(ports.begin(), ports.end());
    return ports;
}

}  // namespace qvtest
