// URL checks on arbitrary text: no crash, and an accepted URL is one that
// libldap parses, with the port its text names; fail-over lists likewise.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <string>
#include <vector>

#include "setup/ldap/LdapUrlCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    char* url = static_cast<char*>(malloc(size + 1));
    memcpy(url, data, size);
    url[size] = '\0';
    LDAPURLDesc* desc = reinterpret_cast<LDAPURLDesc*>(1);
    int rc = ldapCheckUrl(url, &desc);
    if (rc != 0 && rc != 145)
        abort();
    if (rc == 145 && desc)
        abort();
    if (rc == 0) {
        if (!desc)
            abort();
        bool local = desc->lud_scheme && strcasecmp(desc->lud_scheme, "ldapi") == 0;
        if (!local && (desc->lud_port < 1 || desc->lud_port > 65535 || desc->lud_port != ldapUrlNamedPort(url)))
            abort();
        // a URL that passes names its port in range
        if (!local && !ldapUrlPortInRange(url))
            abort();
        ldap_free_urldesc(desc);
    }
    // a port that the text of a URL without blanks names within range is never refused
    const char* servers = strstr(url, "://");
    bool blanks = servers && std::string(servers + 3, strcspn(servers + 3, "/?#")).find(' ') != std::string::npos;
    if (!blanks && ldapUrlNamedPort(url) > 0 && !ldapUrlPortInRange(url))
        abort();
    // With fail-over servers: every server has a host and a named port, and
    // a text without a blank in its server part is checked as above.
    std::vector<LdapServerAddress> failover;
    LDAPURLDesc* first = reinterpret_cast<LDAPURLDesc*>(1);
    int listed = ldapCheckUrlList(url, &first, &failover);
    if (listed != 0 && listed != 145)
        abort();
    if (listed == 145 && (first || !failover.empty()))
        abort();
    if (failover.empty() && (listed == 0) != (rc == 0) && !strchr(url, ' '))
        abort();
    if (listed == 0) {
        if (!first)
            abort();
        for (const LdapServerAddress& server : failover)
            if (server.host.empty() || server.port < 1 || server.port > 65535)
                abort();
        ldap_free_urldesc(first);
    }
    free(url);
    return 0;
}
