// Registering a server instance in the configuration directory's topology.
#ifndef SETUP_TOPOLOGY_SIECREATION_H
#define SETUP_TOPOLOGY_SIECREATION_H

class LdapEntry;

// Makes sure the domain's global preferences, the host entry and a server
// group for `serverRoot` exist, writes the installed product entry `isie` and
// the server instance entry `sie` below them, links each level to the next
// through uniquemember and writes the access-control items of each level.
// `isie` needs objectclass, cn or qvProductName, and qvProductVersion; `sie`
// needs objectclass quorvaneServer and qvServerID. Both objects gain what was
// written. `adminDomain` is a domain name or DN.
//
// 0; 144 for a missing argument, 148 for an entry without its attributes, 154
// for an SIE without its class or server id, 149 without the configuration
// root, 155 without the domain, or the failed write's code. Nothing is written
// before the checks pass; entries written before a later failure stay, and
// calling again with the same arguments finishes the registration.
[[nodiscard]] int setupCreateSIE(LdapEntry* sie, LdapEntry* isie, const char* host, const char* serverRoot,
                                 const char* adminDomain);

[[nodiscard]] int createSIE(LdapEntry* sie, LdapEntry* isie, const char* host, const char* serverRoot,
                            const char* adminDomain);

#endif
