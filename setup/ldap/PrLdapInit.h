// Opening a connection handle that can be shared between threads.
#ifndef SETUP_LDAP_PRLDAPINIT_H
#define SETUP_LDAP_PRLDAPINIT_H

#include <ldap.h>

// A handle for the server at host:port, not yet connected (the first
// operation connects). `scheme` is "ldap" (also for null), "ldaps" or
// "ldapi" (then `host` is the socket path and `port` is not used). libldap's
// handles may be shared between threads, so `shared` needs nothing more.
// Null when no handle can be made.
LDAP* prldap_init(const char* host, int port, int shared, const char* scheme = nullptr);

#endif
