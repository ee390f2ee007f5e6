#include "setup/ldap/ConnectWatch.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <sys/socket.h>
#include <thread>
#include <vector>

#include "setup/ldap/Ldap.h"

struct ConnectWatch::State {
    std::mutex mutex;
    std::condition_variable wake;
    bool finished = false;
    bool expired = false;
    std::vector<int> sockets;
    std::thread watcher;
};

namespace {

// The watch of the connection being made; connecting happens on the calling
// thread, inside the operation the watch surrounds.
thread_local ConnectWatch::State* active = nullptr;

// liblber reads a message on a blocking socket until it is whole: a server
// that sends part of one and then nothing would hold read() for good. With a
// receive (and send) time limit on the socket each read returns, libldap
// sees "would block" and its own deadline for the operation ends the wait.
void boundSocket(Sockbuf* sb, ber_socket_t fd) {
    // short steps: a read that gives up early only sends libldap round its
    // loop again, which waits out the rest of the operation's time
    timeval step{0, 250 * 1000};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &step, sizeof step);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &step, sizeof step);
    ber_len_t max = ldapMaxReply();
    ber_sockbuf_ctrl(sb, LBER_SB_OPT_SET_MAX_INCOMING, &max);
}

int onConnect(LDAP*, Sockbuf* sb, LDAPURLDesc*, sockaddr*, ldap_conncb*) {
    ber_socket_t fd = -1;
    if (ber_sockbuf_ctrl(sb, LBER_SB_OPT_GET_FD, &fd) == 1 && fd >= 0)
        boundSocket(sb, fd);
    if (active && fd >= 0) {
        std::lock_guard<std::mutex> lock(active->mutex);
        if (active->expired)
            shutdown(fd, SHUT_RDWR);
        else
            active->sockets.push_back(fd);
    }
    return 0;
}
void onClose(LDAP*, Sockbuf*, ldap_conncb*) {}
ldap_conncb callbacks = {onConnect, onClose, nullptr};

}  // namespace

void connectWatchAttach(LDAP* ld) { ldap_set_option(ld, LDAP_OPT_CONNECT_CB, &callbacks); }

ConnectWatch::ConnectWatch(int seconds) : state_(new State) {
    State* s = state_;
    active = s;
    s->watcher = std::thread([s, seconds] {
        std::unique_lock<std::mutex> lock(s->mutex);
        if (s->wake.wait_for(lock, std::chrono::seconds(seconds), [s] { return s->finished; }))
            return;
        s->expired = true;
        for (int fd : s->sockets)
            shutdown(fd, SHUT_RDWR);
    });
}

ConnectWatch::~ConnectWatch() {
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        state_->finished = true;
    }
    state_->wake.notify_all();
    state_->watcher.join();
    if (active == state_)
        active = nullptr;
    delete state_;
}

bool ConnectWatch::expired() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->expired;
}
