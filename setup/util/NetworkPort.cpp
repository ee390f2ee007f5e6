#include "setup/util/HostInfo.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

const int kLowPort = 1024;
const int kPortCount = 64511;  // 1024..65534
const int kRandomTries = 1000;

}  // namespace

Bool setupIsValidNetworkPort(int port) {
    // Port 0 would bind to any port, and larger numbers would wrap.
    if (port <= 0 || port > 65535)
        return 0;
    int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0)
        return 0;
    struct sockaddr_in addr;
    memset(&addr, 0, sizeof addr);
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    // No SO_REUSEADDR: a port still held by a closing connection counts as taken.
    int rc = bind(s, reinterpret_cast<struct sockaddr*>(&addr), sizeof addr);
    close(s);
    return rc == 0 ? 1 : 0;
}

int setup_detail::findFreePort(Bool (*isFree)(int port), unsigned seed, int tries) {
    srand(seed);
    for (int i = 0; i < tries; ++i) {
        int port = rand() % kPortCount + kLowPort;
        if (isFree(port))
            return port;
    }
    // A crowded machine: sweep the whole range once instead of looping forever.
    int start = rand() % kPortCount;
    for (int i = 0; i < kPortCount; ++i) {
        int port = (start + i) % kPortCount + kLowPort;
        if (isFree(port))
            return port;
    }
    return 0;
}

int setupGetRandomNetworkPort() {
    return setup_detail::findFreePort(setupIsValidNetworkPort, static_cast<unsigned>(time(nullptr)), kRandomTries);
}
