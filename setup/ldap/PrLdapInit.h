// Opening a connection handle that can be shared between threads.
#ifndef SETUP_LDAP_PRLDAPINIT_H
#define SETUP_LDAP_PRLDAPINIT_H

#include <ldap.h>
#include <string>
#include <vector>

// A handle for the server at host:port, not yet connected (the first
// operation connects). `scheme` is "ldap" (also for null), "ldaps" or
// "ldapi" (then `host` is the socket path and `port` is not used). libldap's
// handles may be shared between threads, so `shared` needs nothing more.
// Null when no handle can be made.
LDAP* prldap_init(const char* host, int port, int shared, const char* scheme = nullptr);

struct LdapServerAddress {
    std::string host;  // as the URL parser decoded it
    int port;
};

// The same for a first server and its fail-over servers: connecting tries
// them in order until one answers. Null when no handle can be made for
// every one of them (ldap and ldaps only).
LDAP* prldapInitServers(const std::vector<LdapServerAddress>& servers, const char* scheme);

#endif
