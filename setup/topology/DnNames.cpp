/*
 * Defines the names that the topology code uses to build, search and fill the entries of the
 * configuration tree. RDNs, DNs and filters are written out in full and not composed from the
 * plain names, so a rename has to be made in each string that holds the name.
 */
#include "setup/topology/DnNames.h"

const char* GROUP_OBJECT_CLASS = "groupOfUniqueNames";
const char* DEFAULT_ROOT = "QuorvaneRoot";
const char* DEFAULT_ROOT_OBJECT = "Organization";
const char* DEFAULT_TQ_CONTAINER = "QuorvaneServers";
const char* DEFAULT_TQ_CONTAINER_RDN = "ou=QuorvaneServers";
// Holds both the container's and the root's name, so it must stay in step with
// DEFAULT_TQ_CONTAINER_RDN and DEFAULT_ROOT.
const char* DEFAULT_TQ_CONTAINER_DN = "ou=QuorvaneServers, o=QuorvaneRoot";
const char* DEFAULT_TQ_CONTAINER_GRP_RDN = "cn=QuorvaneServers";
const char* DEFAULT_TQ_CONTAINER_FILTER = "(&(objectclass=organizationalUnit)(ou=QuorvaneServers))";
const char* DEFAULT_TQ_CONTAINER_OBJECT = "organizationalUnit";
const char* DEFAULT_ADMIN_GROUP = "Server Group";
const char* DEFAULT_ADMIN_GROUP_RDN = "cn=Server Group";
const char* DEFAULT_ADMIN_GROUP_OBJECT = "qvAdminGroup";
const char* DEFAULT_GLOBAL_PREFS = "Global Preferences";
const char* DEFAULT_GLOBAL_PREFS_RDN = "ou=Global Preferences";
const char* DEFAULT_GLOBAL_PREFS_OBJECT = "organizationalUnit";
// Matches the entry createGlobalPreferences writes, which gets this object class and this ou
// value.
const char* DEFAULT_GLOBAL_PREFS_FILTER = "(&(objectclass=organizationalUnit)(ou=Global Preferences))";
const char* DEFAULT_COMMON_PREFS = "Common";
const char* DEFAULT_COMMON_PREFS_RDN = "cn=Common";
const char* DEFAULT_COMMON_PREFS_OBJECT = "qvGlobalParameters";
const char* DEFAULT_COMMON_PREFS_FILTER = "(&(objectclass=qvGlobalParameters)(cn=Common))";
const char* DEFAULT_ADMIN_SEARCH_DN = "ou=TopologyManagement, o=QuorvaneRoot";
const char* DEFAULT_USER_DIRINFO = "UserDirectory";
const char* DEFAULT_USER_DIRINFO_RDN = "cn=UserDirectory";
const char* DEFAULT_USER_DIRINFO_OBJECT = "qvDirectoryInfo";
