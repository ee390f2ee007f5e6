// A peer that accepts connections and never answers, keeping every byte it
// is sent: it shows what a client would put on the wire, and how long the
// client waits for an answer that never comes.
#ifndef QV_TESTS_REMOVER_RECORDINGLISTENER_H
#define QV_TESTS_REMOVER_RECORDINGLISTENER_H

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace removertest {

// The constructor binds and listens before it starts the thread, so a client may connect as soon
// as it returns with ok() true. From then on serve() alone touches clients_, until the destructor
// has joined it; the byte record is shared under mutex_ and the counters are atomic.
class RecordingListener {
public:
    // "127.0.0.1", "::1", or an absolute socket path.
    explicit RecordingListener(const std::string& where) {
        if (!where.empty() && where[0] == '/') {
            fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_un a{};
            a.sun_family = AF_UNIX;
            strncpy(a.sun_path, where.c_str(), sizeof a.sun_path - 1);
            // bind() fails on a path that already exists, so a socket file left by an earlier run
            // has to go first.
            unlink(where.c_str());
            if (bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
                fail();
        } else if (where.find(':') != std::string::npos) {
            fd_ = socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in6 a{};
            a.sin6_family = AF_INET6;
            if (inet_pton(AF_INET6, where.c_str(), &a.sin6_addr) != 1 ||
                bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
                fail();
            // The port was left at 0, so the kernel picked a free one at bind; only getsockname
            // tells which. A Unix socket keeps port_ at 0.
            socklen_t n = sizeof a;
            if (fd_ >= 0)
                getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &n), port_ = ntohs(a.sin6_port);
        } else {
            fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            if (inet_pton(AF_INET, where.c_str(), &a.sin_addr) != 1 ||
                bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
                fail();
            socklen_t n = sizeof a;
            if (fd_ >= 0)
                getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &n), port_ = ntohs(a.sin_port);
        }
        if (fd_ >= 0 && listen(fd_, 8) != 0)
            fail();
        if (fd_ >= 0)
            thread_ = std::thread([this] { serve(); });
    }
    ~RecordingListener() {
        // serve() sees the flag after at most one poll timeout, about 50 ms. The join must come
        // before the closes, since the thread still polls these descriptors and changes clients_.
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        for (int c : clients_)
            close(c);
        if (fd_ >= 0)
            close(fd_);
    }
    bool ok() const { return fd_ >= 0; }
    int port() const { return port_; }
    // Counts every connection ever accepted; it does not drop when a client hangs up.
    int connections() const { return accepted_; }
    std::string bytes() {
        std::lock_guard<std::mutex> lock(mutex_);
        return bytes_;
    }

private:
    // Leaves fd_ at -1, which makes ok() false and keeps the later steps from running, the thread
    // included.
    void fail() {
        if (fd_ >= 0)
            close(fd_);
        fd_ = -1;
    }
    void serve() {
        while (!stop_) {
            // The listening socket is entry 0, so clients_[i] is polled as fds[i + 1].
            std::vector<pollfd> fds{{fd_, POLLIN, 0}};
            for (int c : clients_)
                fds.push_back({c, POLLIN, 0});
            if (poll(fds.data(), fds.size(), 50) <= 0)
                continue;
            if (fds[0].revents & POLLIN) {
                int c = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
                if (c >= 0)
                    clients_.push_back(c), ++accepted_;
            }
            std::vector<int> open;
            for (size_t i = 1; i < fds.size(); ++i) {
                if (fds[i].revents & (POLLIN | POLLHUP)) {
                    char buf[4096];
                    ssize_t n = read(fds[i].fd, buf, sizeof buf);
                    // End of stream or a read error: the client is closed here and left out of
                    // open, so the destructor won't close it again.
                    if (n <= 0) {
                        close(fds[i].fd);
                        continue;
                    }
                    std::lock_guard<std::mutex> lock(mutex_);
                    bytes_.append(buf, static_cast<size_t>(n));
                }
                open.push_back(fds[i].fd);
            }
            // A client accepted in this pass was not polled, so the loop above missed it. With two
            // earlier clients fds has 3 entries, and the new one is at clients_[2].
            if (fds[0].revents & POLLIN)
                open.insert(open.end(), clients_.begin() + (fds.size() - 1), clients_.end());
            clients_ = open;
        }
    }
    int fd_ = -1, port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> accepted_{0};
    std::vector<int> clients_;
    std::mutex mutex_;
    std::string bytes_;
    std::thread thread_;
};

}  // namespace removertest

#endif
