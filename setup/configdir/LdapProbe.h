// Probes against a directory server: does it answer, does a user log in.
#ifndef SETUP_CONFIGDIR_LDAPPROBE_H
#define SETUP_CONFIGDIR_LDAPPROBE_H

// 1 when the server at host:port accepts a simple bind as `bindDN` (null for
// anonymous) and a base search of `baseDN` within 10 seconds, else 0.
[[nodiscard]] int setupIsValidLdapServer(const char* host, int port, const char* baseDN, const char* bindDN,
                                         const char* password);
// 1 when `*user` (a DN or a user id looked up below `suffix`) authenticates
// with `password` at host:port, else 0; 0 also without a user or password.
// The URL "ldap://host:port/suffix" must fit 260 bytes. With `returnDN`
// non-zero a success replaces `*user` (released with setupFree) by a new copy
// of the user's DN.
[[nodiscard]] int setupIsValidLdapUser(const char* host, int port, const char* suffix, char** user,
                                       const char* password, int returnDN);

[[nodiscard]] int IsValidLdapServer(const char* host, int port, const char* baseDN, const char* bindDN,
                                    const char* password);
[[nodiscard]] int IsValidLdapUser(const char* host, int port, const char* suffix, char** user, const char* password,
                                  int returnDN);

#endif
