// A loopback TCP relay in front of a directory server that forwards a given
// number of LDAP requests and then drops every connection, as a server that
// stops in the middle of an operation does.
#ifndef TESTS_SETUP_TOPOLOGY_TOPOLOGYCUTPROXY_H
#define TESTS_SETUP_TOPOLOGY_TOPOLOGYCUTPROXY_H

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// One thread accepts connections and moves the data in run, while the test's thread reaches it
// through the atomics, the counters under the mutex and the wake pipe. Replies from the server
// pass through unparsed. Client bytes are held until a whole request is there, because the cut is
// counted in requests. Once the cut has happened it stays, and later connections are closed at
// once.
class CutProxy {
public:
    explicit CutProxy(int upstreamPort) : upstream_(upstreamPort) {
        listen_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Port 0 lets the system choose a free port; getsockname below reads back which one it
        // was.
        a.sin_port = 0;
        bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        listen(listen_, 8);
        socklen_t len = sizeof a;
        getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        // Without a pipe, poll skips the negative descriptor, and the thread notices a stop only
        // after its timeout of one second.
        if (pipe(wake_) != 0)
            wake_[0] = wake_[1] = -1;
        // Started last, because run uses the listening socket and the pipe from its first pass.
        thread_ = std::thread([this] { run(); });
    }
    ~CutProxy() {
        // The flag is set before the byte is written, so the thread finds it whether the pipe or
        // the timeout wakes it. The sockets may be closed only after the join, since run still
        // uses them until then.
        stop_ = true;
        char c = 0;
        if (write(wake_[1], &c, 1) < 0) {
        }
        thread_.join();
        for (Pair& p : pairs_)
            closePair(p);
        close(listen_);
        close(wake_[0]);
        close(wake_[1]);
    }
    CutProxy(const CutProxy&) = delete;
    CutProxy& operator=(const CutProxy&) = delete;

    std::string url() const { return "ldap://127.0.0.1:" + std::to_string(port_); }

    // From now on forward `n` more requests, then drop everything.
    void cutAfter(long n) {
        std::lock_guard<std::mutex> lock(mutex_);
        // With 5 requests forwarded and n = 2 the limit is 7: the sixth and seventh still pass and
        // the eighth sets off the cut. With n = 0 the cut waits for the next request.
        limit_ = forwarded_ + n;
    }
    // Whether the cut happened.
    bool cut() const { return cut_; }
    // Requests forwarded since the start.
    long forwarded() {
        std::lock_guard<std::mutex> lock(mutex_);
        return forwarded_;
    }

private:
    // A plain value that is copied between vectors, so its destructor closes nothing; closePair
    // has to do that.
    struct Pair {
        int client = -1;
        int server = -1;
        std::string pending;  // client bytes of an incomplete request
    };

    static void closePair(Pair& p) {
        if (p.client >= 0)
            close(p.client);
        if (p.server >= 0)
            close(p.server);
        // The -1 makes a second call do nothing, and tells run to drop the pair from its list.
        p.client = p.server = -1;
    }

    // Size of the first whole BER element in `b`, or 0 while incomplete.
    static size_t elementSize(const std::string& b) {
        // The tag byte and the first length byte are needed before the size can be known.
        if (b.size() < 2)
            return 0;
        unsigned char l = static_cast<unsigned char>(b[1]);
        size_t head = 2, len = l;
        // In the long form the low seven bits tell how many length bytes follow. For 30 82 01 0A
        // that is 2, giving a length of 266 and a head of 4, so the element takes 270 bytes.
        if (l & 0x80) {
            size_t n = l & 0x7f;
            if (b.size() < 2 + n)
                return 0;
            len = 0;
            for (size_t i = 0; i < n; ++i)
                len = (len << 8) | static_cast<unsigned char>(b[2 + i]);
            head += n;
        }
        return b.size() >= head + len ? head + len : 0;
    }

    static bool sendAll(int fd, const char* data, size_t n) {
        while (n > 0) {
            // send may accept just part of the data, hence the loop. MSG_NOSIGNAL turns a closed
            // peer into an error return instead of a SIGPIPE that would end the test program.
            ssize_t w = send(fd, data, n, MSG_NOSIGNAL);
            if (w <= 0)
                return false;
            data += w;
            n -= static_cast<size_t>(w);
        }
        return true;
    }

    void run() {
        while (!stop_) {
            // Rebuilt on each pass because the pairs change. Entry 0 is the wake pipe, entry 1 the
            // listener, and pair i has its client at 2 + 2i and its server at 3 + 2i.
            std::vector<pollfd> fds;
            fds.push_back({wake_[0], POLLIN, 0});
            fds.push_back({listen_, POLLIN, 0});
            for (Pair& p : pairs_) {
                fds.push_back({p.client, POLLIN, 0});
                fds.push_back({p.server, POLLIN, 0});
            }
            if (poll(fds.data(), fds.size(), 1000) < 0)
                continue;
            if (fds[0].revents)
                break;
            const size_t polled = pairs_.size();  // pairs that have entries in fds
            // New pairs wait here until the loop below is done, as they have no poll results yet.
            std::vector<Pair> accepted;
            if (fds[1].revents & POLLIN) {
                Pair p;
                p.client = accept(listen_, nullptr, nullptr);
                // Accepting and closing at once lets the client see a dropped connection instead
                // of waiting for an answer.
                if (cut_) {
                    close(p.client);
                } else if (p.client >= 0) {
                    p.server = socket(AF_INET, SOCK_STREAM, 0);
                    sockaddr_in a{};
                    a.sin_family = AF_INET;
                    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
                    a.sin_port = htons(static_cast<uint16_t>(upstream_));
                    if (connect(p.server, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
                        closePair(p);
                    else
                        accepted.push_back(p);
                }
            }
            for (size_t i = 0; i < polled && !cut_; ++i) {
                Pair& p = pairs_[i];
                const pollfd& c = fds[2 + 2 * i];
                const pollfd& s = fds[3 + 2 * i];
                char buf[65536];
                // Hangups and errors are included so that recv reports them and the pair gets
                // closed.
                if (s.revents & (POLLIN | POLLHUP | POLLERR)) {
                    ssize_t n = recv(p.server, buf, sizeof buf, 0);
                    if (n <= 0 || !sendAll(p.client, buf, static_cast<size_t>(n))) {
                        closePair(p);
                        // The client side must not be read any more, as its descriptor has just
                        // been closed.
                        continue;
                    }
                }
                if (c.revents & (POLLIN | POLLHUP | POLLERR)) {
                    ssize_t n = recv(p.client, buf, sizeof buf, 0);
                    if (n <= 0) {
                        closePair(p);
                        continue;
                    }
                    p.pending.append(buf, static_cast<size_t>(n));
                    // One read may bring several requests or only a part of one; an incomplete
                    // rest stays in pending for the next pass.
                    for (size_t size = elementSize(p.pending); size > 0; size = elementSize(p.pending)) {
                        {
                            std::lock_guard<std::mutex> lock(mutex_);
                            // The request that finds the limit reached is not forwarded; it sets
                            // off the cut instead.
                            if (forwarded_ >= limit_)
                                cut_ = true;
                            else
                                ++forwarded_;
                        }
                        if (cut_)
                            break;
                        if (!sendAll(p.server, p.pending.data(), size)) {
                            closePair(p);
                            break;
                        }
                        p.pending.erase(0, size);
                    }
                }
            }
            pairs_.insert(pairs_.end(), accepted.begin(), accepted.end());
            // Closing waits until here so that the pairs accepted in this pass are dropped too.
            if (cut_) {
                for (Pair& p : pairs_)
                    closePair(p);
            }
            // Keeps just the pairs that are still open, so that closed ones get no poll entries in
            // the next pass.
            std::vector<Pair> open;
            for (Pair& p : pairs_)
                if (p.client >= 0)
                    open.push_back(p);
            pairs_.swap(open);
        }
    }

    int upstream_;
    int listen_ = -1;
    int port_ = 0;
    // The thread polls the read end, index 0; the destructor writes to index 1.
    int wake_[2] = {-1, -1};
    std::atomic<bool> stop_{false};
    std::atomic<bool> cut_{false};
    // Guards forwarded_ and limit_, which both threads use.
    std::mutex mutex_;
    long forwarded_ = 0;
    // Nothing is cut until cutAfter sets a real limit.
    long limit_ = LONG_MAX;
    // Belongs to the relay thread; the destructor touches it only after the join.
    std::vector<Pair> pairs_;
    std::thread thread_;
};

#endif
