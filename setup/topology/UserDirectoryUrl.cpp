#include "setup/topology/UserDirectoryUrl.h"

void splitUserDirectoryUrl(const char* url, std::string* first, std::string* failover) {
    *first = url != nullptr ? url : "";
    failover->clear();
    std::string::size_type blank = first->find(' ');
    if (blank == std::string::npos)
        return;
    *failover = first->substr(blank + 1);
    first->erase(blank);
    // the base DN follows the last fail-over server and belongs to the first URL;
    // servers hold no "/", so the first one starts the DN (which may hold more)
    std::string::size_type slash = failover->find('/');
    if (slash != std::string::npos) {
        *first += failover->substr(slash);
        failover->erase(slash);
    }
}
