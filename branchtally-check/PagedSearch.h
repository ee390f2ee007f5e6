// A subtree search read page by page (RFC 2696) and handed over one entry at
// a time, so that no result set is ever held whole.
#ifndef BRANCHTALLY_CHECK_PAGEDSEARCH_H
#define BRANCHTALLY_CHECK_PAGEDSEARCH_H

#include <ldap.h>

#include <functional>
#include <string>
#include <vector>

namespace btcheck {

struct SearchRequest {
    std::string base;
    std::string filter;
    std::vector<std::string> attributes;
    int pageSize = 1000;
    int timeoutSeconds = 30;  // for each wait on the server
};

// Called for each entry while it is read; the message is released after.
using EntryHandler = std::function<void(LDAP*, LDAPMessage*)>;

// Runs the search to its end. A result other than success (a size or time
// limit included) fails it: a partial scan must not pass for a whole one.
[[nodiscard]] bool pagedSearch(LDAP* ld, const SearchRequest& request, const EntryHandler& onEntry, std::string* error);

}  // namespace btcheck

#endif
