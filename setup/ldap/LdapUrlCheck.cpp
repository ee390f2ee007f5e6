#include "setup/ldap/LdapUrlCheck.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>

#include "setup/ldap/LdapError.h"

// The parser fills in a default port, also for ":0", so only the text tells.
int ldapUrlNamedPort(const char* url) {
    const char* p = std::strstr(url, "://");
    if (!p)
        return 0;
    p += 3;
    size_t len = std::strcspn(p, "/?#");
    std::string hostport(p, len);
    size_t colon;
    if (!hostport.empty() && hostport[0] == '[') {
        size_t close = hostport.find(']');
        if (close == std::string::npos || close + 1 >= hostport.size() || hostport[close + 1] != ':')
            return 0;
        colon = close + 1;
    } else {
        colon = hostport.rfind(':');
        if (colon == std::string::npos)
            return 0;
    }
    std::string digits = hostport.substr(colon + 1);
    if (digits.empty() || digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos)
        return 0;
    int port = std::atoi(digits.c_str());
    return port <= 65535 ? port : 0;
}

int ldapCheckUrl(const char* url, LDAPURLDesc** desc) {
    *desc = nullptr;
    if (!url || !ldap_is_ldap_url(url))
        return LDAP_SETUP_BAD_URL;
    LDAPURLDesc* parsed = nullptr;
    if (ldap_url_parse(url, &parsed) != LDAP_URL_SUCCESS || !parsed) {
        if (parsed)
            ldap_free_urldesc(parsed);
        return LDAP_SETUP_BAD_URL;
    }
    bool local = parsed->lud_scheme && strcasecmp(parsed->lud_scheme, "ldapi") == 0;
    int port = local ? 0 : ldapUrlNamedPort(url);
    if (!local && (port == 0 || port != parsed->lud_port)) {
        ldap_free_urldesc(parsed);
        return LDAP_SETUP_BAD_URL;
    }
    *desc = parsed;
    return 0;
}
