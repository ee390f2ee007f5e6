#ifndef REMOVER_INSTANCEENTRIES_H
#define REMOVER_INSTANCEENTRIES_H

class LdapEntry;

// Removes the instance's server instance entry, the installed-product entry
// that lists it, and the ancestors this leaves empty, up to the
// configuration root. 0 when both searches succeeded, 1 when the connection
// or a search failed. Failures are written to standard error.
int removeInstanceLDAPEntries(const char* host, const char* port, const char* suffix, const char* user,
                              const char* password, const char* identifier, const char* machineName,
                              const char* serverRoot);

// Deletes the entry isie stands on with everything below it, then each
// ancestor left without children, stopping below the configuration root.
int removeISIEAndParents(LdapEntry& isie);

#endif
