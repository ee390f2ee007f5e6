#include "setup/topology/UserDirectoryUrl.h"

void splitUserDirectoryUrl(const char* url, std::string* first, std::string* failover) {
    *first = url != nullptr ? url : "";
    failover->clear();
    // Servers are listed between the scheme's "//" and the first "/" after it,
    // where the base DN starts; blanks in the DN (as in "ou=People, o=x") do
    // not separate servers.
    std::string::size_type scheme = first->find("://");
    std::string::size_type hosts = scheme == std::string::npos ? 0 : scheme + 3;
    std::string::size_type slash = first->find('/', hosts);
    std::string::size_type blank = first->find(' ', hosts);
    if (blank == std::string::npos || (slash != std::string::npos && blank > slash))
        return;
    if (slash == std::string::npos)
        slash = first->size();
    *failover = first->substr(blank + 1, slash - blank - 1);
    first->erase(blank, slash - blank);
}
