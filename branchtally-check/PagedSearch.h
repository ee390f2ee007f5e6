// A subtree search read page by page (RFC 2696) and handed over one entry at
// a time, so that no result set is ever held whole.
#ifndef BRANCHTALLY_CHECK_PAGEDSEARCH_H
#define BRANCHTALLY_CHECK_PAGEDSEARCH_H

#include <ldap.h>

#include <chrono>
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
    // The whole search ends by then, however many pages the server offers.
    std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max();
    int limitSeconds = 0;  // what the deadline stands for, for the message
};

// Called for each entry while it is read; the message is released after.
// Returns false when the entry was one this search had already handed over.
using EntryHandler = std::function<bool(LDAP*, LDAPMessage*)>;

// Pages in a row that bring nothing new before the search is given up: a
// server that sends cookies without end must not keep the tool forever.
constexpr int kIdlePagesAllowed = 8;

// Runs the search to its end. A result other than success (a size or time
// limit included) fails it: a partial scan must not pass for a whole one.
// So does a search that passes its deadline or keeps sending pages with
// nothing new. Every request carries ManageDsaIT.
[[nodiscard]] bool pagedSearch(LDAP* ld, const SearchRequest& request, const EntryHandler& onEntry, std::string* error);

}  // namespace btcheck

#endif
