/*
 * Builds the search filter that setupUpdateISIEVersionInfo uses to find a server group by its root
 * path.
 */
#include "setup/topology/AdminGroupFilter.h"

#include <cstring>
#include <string>

#include "setup/ldap/LdapFilter.h"

char* formAdminGroupFilter(const char* serverRoot) {
    if (serverRoot == nullptr)
        return nullptr;
    std::string filter = "(&(objectclass=qvAdminGroup)(qvConfigRoot=" + ldapEscapeFilterValue(serverRoot) + "))";
    return strdup(filter.c_str());
}
