// The split of a combined user-directory URL, and its join on reading: no
// byte is lost, and a URL with a base and fail-over servers comes back as given.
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
    const bool blank = url.find(' ') != std::string::npos;
    if (first.size() + failover.size() + (blank ? 1 : 0) != url.size())
        abort();
    if (!blank && (first != url || !failover.empty()))
        abort();

    const std::string list = blank ? url.substr(url.find(' ') + 1) : std::string();
    // the join is the split's inverse when the first server names no DN of its own
    const std::string head = blank ? url.substr(0, url.find(' ')) : url;
    const std::string::size_type scheme = head.find("://");
    const bool headHasPath = head.find('/', scheme == std::string::npos ? 0 : scheme + 3) != std::string::npos;
    if (blank && !headHasPath && list.find('/') != std::string::npos && !failover.empty()) {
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
