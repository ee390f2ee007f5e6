// Working out and preparing an administration domain for server registration.
#ifndef SETUP_TOPOLOGY_ADMINDOMAIN_H
#define SETUP_TOPOLOGY_ADMINDOMAIN_H

class Ldap;
class LdapEntry;

// 0 when the domain (a name or DN) has its entry, 153 when not, 149 without
// the configuration root, 144 for a null domain.
[[nodiscard]] int setupCheckAdminDomain(Ldap* ldap, const char* adminDomain);

// Proves that the domain's subtree can be written and creates or renews its
// global preferences. Without a domain name the first ou=QuorvaneServers
// container below the root stands in for it. 149 without the configuration
// root, 155 without the domain or container, else the probe's or the write's code.
[[nodiscard]] int setupInstallFramework(Ldap* ldap, const char* adminDomain);

// Writes and deletes a probe entry "cn=Delete Me" below `dn`: 0 when the
// server accepts it (also when an old probe was still there), else the
// server's refusal of the write.
[[nodiscard]] int setupIsSubTreeWritable(Ldap* ldap, const char* dn);

// Name of the first administration domain below the configuration root of
// the server at `url`, over a connection of its own; null when none is found.
// Release with free().
char* setupGuessAdminDomainName(const char* url, const char* user, const char* password);

// Adds the server-configuration access item for `groupDN` to the entry's
// attribute set; the caller writes the entry. 144 for a missing argument or an
// entry without a connection.
[[nodiscard]] int setupCreateACIForConfigEntry(LdapEntry* entry, const char* groupDN);

[[nodiscard]] int checkAdminDomain(Ldap* ldap, const char* adminDomain);
[[nodiscard]] int isSubTreeWritable(Ldap* ldap, const char* dn);
char* guessAdminDomainName(const char* url, const char* user, const char* password);
[[nodiscard]] int createACIForConfigEntry(LdapEntry* entry, const char* groupDN);

#endif
