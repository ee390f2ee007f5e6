/*
 * Works out the machine's domain and its full host name. A "domain" line in the resolver file
 * comes first, and the system's domain name is asked only without one. setupGetHostName appends
 * that domain to a host name that has no dot, then releases it; the strings returned belong to the
 * caller.
 */
#include "setup/util/HostInfo.h"

#include "setup/util/SetupMemory.h"

#include <strings.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <string>

namespace {

const size_t kDomainMax = 255;

char* withoutLeadingDot(const std::string& domain) {
    return setupStrdup(domain.c_str() + (!domain.empty() && domain[0] == '.' ? 1 : 0));
}

}  // namespace

char* setup_detail::domainFromResolverFile(const char* path) {
    std::ifstream in(path);
    if (!in)
        return nullptr;
    std::string line;
    while (std::getline(in, line)) {
        if (line.size() < 7 || strncasecmp(line.c_str(), "domain ", 7) != 0)
            continue;
        // A line that names no domain gives an empty string, not null, so setupGetNetworkDomain
        // takes it as the answer and does not ask the system.
        size_t b = line.find_first_not_of(" \t\r\v\f", 7);
        if (b == std::string::npos)
            return setupStrdup("");
        size_t e = line.find_first_of(" \t\r\v\f", b);
        std::string word = line.substr(b, e == std::string::npos ? std::string::npos : e - b);
        return withoutLeadingDot(word.substr(0, kDomainMax));
    }
    return nullptr;
}

char* setupGetNetworkDomain() {
    char* fromFile = setup_detail::domainFromResolverFile("/etc/resolv.conf");
    if (fromFile != nullptr)
        return fromFile;
    // On Linux the system's domain name stands in for the secure RPC domain.
    char name[kDomainMax + 1] = {0};
    // The last byte is held back and stays zero, so a cut name is still terminated. "(none)" is
    // what Linux reports when no domain is set.
    if (getdomainname(name, sizeof name - 1) != 0 || strcmp(name, "(none)") == 0)
        name[0] = '\0';
    return withoutLeadingDot(name);
}

char* setup_detail::qualifyHostName(const char* host, const char* domain) {
    std::string name = host != nullptr ? host : "";
    // A dot marks a full name: "db" with "example.org" becomes "db.example.org", while
    // "db.example.org" stays as it is.
    if (name.find('.') == std::string::npos && domain != nullptr && domain[0] != '\0')
        name += std::string(".") + domain;
    // Callers have been promised room for a 256-byte name.
    char* out = static_cast<char*>(setupMalloc(static_cast<unsigned>(name.size() + 1 > 256 ? name.size() + 1 : 256)));
    if (out != nullptr)
        memcpy(out, name.c_str(), name.size() + 1);
    return out;
}

char* setupGetHostName() {
    char* domain = setupGetNetworkDomain();
    char host[256] = {0};
    if (gethostname(host, sizeof host) != 0)
        host[0] = '\0';
    // gethostname may leave a cut name without a terminator.
    host[sizeof host - 1] = '\0';
    char* name = setup_detail::qualifyHostName(host, domain);
    setupFree(domain);
    return name;
}

Bool setupIsWindowsNT() { return 0; }
