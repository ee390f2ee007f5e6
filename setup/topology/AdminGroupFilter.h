// Search filter for the server group of one server root.
#ifndef SETUP_TOPOLOGY_ADMINGROUPFILTER_H
#define SETUP_TOPOLOGY_ADMINGROUPFILTER_H

// "(&(objectclass=qvAdminGroup)(qvConfigRoot=<serverRoot>))" with the server
// root escaped as a filter assertion value, so a path holding "*", "(", ")" or
// "\" matches itself only. Null for a null argument; release with free().
char* formAdminGroupFilter(const char* serverRoot);

#endif
