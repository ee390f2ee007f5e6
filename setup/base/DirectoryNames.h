// Directory names that every layer uses: the separator between a DN's RDNs,
// the filter that matches any entry, and the configuration tree's root.
#ifndef SETUP_BASE_DIRECTORYNAMES_H
#define SETUP_BASE_DIRECTORYNAMES_H

extern const char* LDAP_PATHSEP;
extern const char* OBJECT_CLASS_FILTER;
extern const char* DEFAULT_ROOT_DN;

#endif
