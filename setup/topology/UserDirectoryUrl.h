// The combined user-directory URL and the two values it is stored as.
#ifndef SETUP_TOPOLOGY_USERDIRECTORYURL_H
#define SETUP_TOPOLOGY_USERDIRECTORYURL_H

#include <string>

// Splits "ldap://h1:389 h2:389 h3:389/o=base" into the first URL with the
// base, "ldap://h1:389/o=base", and the fail-over list, "h2:389 h3:389".
// Without a blank among the servers (a blank in the base DN does not count)
// the URL is the first URL and the list is empty.
void splitUserDirectoryUrl(const char* url, std::string* first, std::string* failover);

#endif
