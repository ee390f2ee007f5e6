// The machine's host name, network domain and free TCP ports.
#ifndef SETUP_UTIL_HOSTINFO_H
#define SETUP_UTIL_HOSTINFO_H

#include "setup/text/QVString.h"  // Bool

// The host name, qualified with the network domain when it holds no "." and
// a domain is known. Release with setupFree.
char* setupGetHostName();
// The domain from the "domain" line of /etc/resolv.conf, else the system's
// domain name (getdomainname); without a leading "."; the empty text when
// neither gives one. Release with setupFree.
char* setupGetNetworkDomain();
// A random port in 1024..65534 that setupIsValidNetworkPort accepts; 0 when
// no port of the range can be bound.
int setupGetRandomNetworkPort();
// True when a TCP socket can be bound to `port` on all local addresses.
Bool setupIsValidNetworkPort(int port);
Bool setupIsWindowsNT();

// The pieces behind the functions above, with their inputs made explicit.
namespace setup_detail {
// The domain named in a resolver file, or null when it has no "domain" line.
char* domainFromResolverFile(const char* path);
// `host` with "." and `domain` appended when it holds no "." and `domain` is
// not empty.
char* qualifyHostName(const char* host, const char* domain);
// The port search: `tries` random candidates, then every port of the range
// from a random start. `isFree` decides; 0 when it accepts none.
int findFreePort(Bool (*isFree)(int port), unsigned seed, int tries);
}  // namespace setup_detail

#endif
