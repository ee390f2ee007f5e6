// The split of a combined user-directory URL, and its join on reading: no
// byte is lost, and a URL with a scheme and fail-over servers comes back as
// given.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "setup/ldap/LdapEntry.h"
#include "setup/topology/UserDirectoryLookup.h"
#include "setup/topology/UserDirectoryUrl.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string url(reinterpret_cast<const char*>(data), size);
    url = url.c_str();  // the library takes C strings

    std::string first;
    std::string failover;
    splitUserDirectoryUrl(url.c_str(), &first, &failover);
    const bool split = first != url || !failover.empty();
    if (split && first.size() + failover.size() + 1 != url.size())
        abort();
    if (url.find(' ') == std::string::npos && split)
        abort();
    if (failover.find('/') != std::string::npos)
        abort();

    // the join finds the servers after the scheme; without one before the
    // servers' blank, taking them out can make a "://" that was not there
    const std::string::size_type scheme = url.find("://");
    if (!failover.empty() && scheme != std::string::npos && scheme < url.find(' ')) {
        LdapEntry stored(nullptr);
        stored.setAttribute("qvDirectoryURL", first.c_str());
        stored.setAttribute("qvDirectoryFailoverList", failover.c_str());
        char* joined = nullptr;
        returnDirectoryInfoValues(&stored, &joined, nullptr, nullptr);
        if (joined == nullptr || url != joined)
            abort();
        free(joined);
    }
    return 0;
}
