// A socket that holds a free port on 127.0.0.1 for the life of the object:
// listening, or only bound, so that connections to it are refused.
// The port is 0 when none could be had.
#ifndef TESTS_SETUP_UTIL_UTIL_HELDPORT_H
#define TESTS_SETUP_UTIL_UTIL_HELDPORT_H

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

class HeldPort {
public:
    explicit HeldPort(bool listening) {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            (listening && listen(fd_, 1) != 0) || getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            return;
        port_ = ntohs(a.sin_port);
    }
    ~HeldPort() {
        if (fd_ >= 0)
            close(fd_);
    }
    HeldPort(const HeldPort&) = delete;
    HeldPort& operator=(const HeldPort&) = delete;
    int port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
};

#endif
