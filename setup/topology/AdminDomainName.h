// Administration domain name <-> DN below the configuration root.
#ifndef QV_SETUP_TOPOLOGY_ADMINDOMAINNAME_H
#define QV_SETUP_TOPOLOGY_ADMINDOMAINNAME_H

// "ou=<domain>, <root DN>", or a copy of `domain` when it already looks like a
// DN (holds "=" or ","). Null for a null domain; release the result with free().
char* setupFormAdminDomainDN(const char* domain);

// The text between the first and the second "=" or "," of `dn` (blanks kept),
// or a copy of `dn` when it has fewer than two. Null for a null dn; release
// the result with free().
char* setupStripAdminDomainDN(const char* dn);

char* formAdminDomainDN(const char* domain);
char* stripAdminDomainDN(const char* dn);

#endif
