// Registering the global user-directory record of an administration domain
// and reading the record that applies to a server instance or server group.
//
// URLs are given and returned in combined form: the first server, the
// fail-over servers after a blank each, then "/" and the base DN, as in
// ldap://h1:389 h2:389 h3:389/o=userRoot. Returned texts are released with free().
#ifndef SETUP_TOPOLOGY_USERDIRECTORY_H
#define SETUP_TOPOLOGY_USERDIRECTORY_H

// The domain's record is read by the lookups declared there.
#include "setup/topology/UserDirectoryLookup.h"

class Ldap;

// Writes cn=UserDirectory, ou=Global Preferences below the domain (a name or
// a DN) unless it is already there, which is left unchanged and gives 0. A
// null `bindDN` stores no bind identity; a null `bindPwd` no password.
// 144 for a missing argument, else the write's code.
[[nodiscard]] int setupAddGlobalUserDirectory(Ldap* ldap, const char* adminDomain, const char* url, const char* bindDN,
                                              const char* bindPwd);

// The record of the server instance at `sieDN`: its cn=configuration entry,
// or the entry that it names through qvDirectoryInfoRef (at most three reads).
// `bindDN` and `bindPwd` may be null. 0 also when the record has no URL (the
// URL output stays null); 144, or the failed read's code.
[[nodiscard]] int setupGetUserDirectory(Ldap* ldap, const char* sieDN, char** url, char** bindDN, char** bindPwd);

// The record of the server group of `serverRoot` on `host` in the domain,
// following its references like setupGetUserDirectory. 153 when the host has
// no such group.
[[nodiscard]] int setupGetLocalUserDirectory(Ldap* ldap, const char* adminDomain, const char* host,
                                             const char* serverRoot, char** url, char** bindDN, char** bindPwd);

[[nodiscard]] int addGlobalUserDirectory(Ldap* ldap, const char* adminDomain, const char* url, const char* bindDN,
                                         const char* bindPwd);
[[nodiscard]] int getUserDirectory(Ldap* ldap, const char* sieDN, char** url, char** bindDN, char** bindPwd);
[[nodiscard]] int getLocalUserDirectory(Ldap* ldap, const char* adminDomain, const char* host, const char* serverRoot,
                                        char** url, char** bindDN, char** bindPwd);

#endif
