// A bound on connecting that libldap cannot give by itself: the TLS handshake
// of ldaps:// reads on a blocking socket and waits for good when the peer
// accepts and never answers.
#ifndef SETUP_LDAP_CONNECTWATCH_H
#define SETUP_LDAP_CONNECTWATCH_H

#include <ldap.h>

// Registers the socket of every connection `ld` makes with the watch that is
// active at the time.
void connectWatchAttach(LDAP* ld);

// While an object lives, the sockets made for its handle are shut down once
// `seconds` have passed, so that whatever waits on them returns an error.
// Finish it as soon as the connection stands.
class ConnectWatch {
public:
    ConnectWatch(int seconds);
    ~ConnectWatch();
    ConnectWatch(const ConnectWatch&) = delete;
    ConnectWatch& operator=(const ConnectWatch&) = delete;
    // True when the time ran out and the sockets were shut down.
    bool expired() const;

    struct State;

private:
    State* state_;
};

#endif
