// Names of the configuration directory's tree: the RDNs, DNs, object classes
// and filters of its containers, groups and preference entries.
// The root's DN (DEFAULT_ROOT_DN) is with the names every layer uses, in
// setup/base/DirectoryNames.h.
#ifndef SETUP_TOPOLOGY_DNNAMES_H
#define SETUP_TOPOLOGY_DNNAMES_H

extern const char* GROUP_OBJECT_CLASS;
extern const char* DEFAULT_ROOT;
extern const char* DEFAULT_ROOT_OBJECT;
extern const char* DEFAULT_TQ_CONTAINER;
extern const char* DEFAULT_TQ_CONTAINER_RDN;
extern const char* DEFAULT_TQ_CONTAINER_DN;
extern const char* DEFAULT_TQ_CONTAINER_GRP_RDN;
extern const char* DEFAULT_TQ_CONTAINER_FILTER;
extern const char* DEFAULT_TQ_CONTAINER_OBJECT;
extern const char* DEFAULT_ADMIN_GROUP;
extern const char* DEFAULT_ADMIN_GROUP_RDN;
extern const char* DEFAULT_ADMIN_GROUP_OBJECT;
extern const char* DEFAULT_GLOBAL_PREFS;
extern const char* DEFAULT_GLOBAL_PREFS_RDN;
extern const char* DEFAULT_GLOBAL_PREFS_OBJECT;
extern const char* DEFAULT_GLOBAL_PREFS_FILTER;
extern const char* DEFAULT_COMMON_PREFS;
extern const char* DEFAULT_COMMON_PREFS_RDN;
extern const char* DEFAULT_COMMON_PREFS_OBJECT;
extern const char* DEFAULT_COMMON_PREFS_FILTER;
extern const char* DEFAULT_ADMIN_SEARCH_DN;
extern const char* DEFAULT_USER_DIRINFO;
extern const char* DEFAULT_USER_DIRINFO_RDN;
extern const char* DEFAULT_USER_DIRINFO_OBJECT;

#endif
