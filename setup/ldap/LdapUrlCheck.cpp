#include "setup/ldap/LdapUrlCheck.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>

#include "setup/ldap/LdapError.h"
#include "setup/text/HexEscape.h"

namespace {

// Length of the host and port text that starts at `p` (just after "://"),
// cut where libldap cuts it: at the first "/", or at the first "?" when the
// URL has no "/". An LDAP URL has no fragment, so a "#" belongs to this text
// as the parser reads it.
size_t hostPortLength(const char* p) {
    const char* slash = std::strchr(p, '/');
    return slash ? static_cast<size_t>(slash - p) : std::strcspn(p, "?");
}

// Offset of the ":" before the port in `hostport`, npos when none is there:
// the one after a bracketed IPv6 literal, else the first (as libldap reads).
size_t portColon(const std::string& hostport) {
    if (!hostport.empty() && hostport[0] == '[') {
        size_t close = hostport.find(']');
        if (close == std::string::npos || close + 1 >= hostport.size() || hostport[close + 1] != ':')
            return std::string::npos;
        return close + 1;
    }
    return hostport.find(':');
}

}  // namespace

// The parser fills in a default port, also for ":0", so only the text tells.
int ldapUrlNamedPort(const char* url) {
    const char* p = url ? std::strstr(url, "://") : nullptr;
    if (!p)
        return 0;
    p += 3;
    std::string hostport(p, hostPortLength(p));
    size_t colon = portColon(hostport);
    if (colon == std::string::npos)
        return 0;
    std::string digits = hostport.substr(colon + 1);
    if (digits.empty() || digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos)
        return 0;
    int port = std::atoi(digits.c_str());
    return port <= 65535 ? port : 0;
}

bool ldapUrlPortInRange(const char* url) {
    const char* p = url ? std::strstr(url, "://") : nullptr;
    if (!p)
        return true;
    p += 3;
    std::string hostport(p, hostPortLength(p));
    // a list of fail-over servers: each one after a blank outside brackets
    // is checked on its own
    std::vector<std::string> servers;
    bool inBrackets = false;
    size_t start = 0;
    for (size_t i = 0; i <= hostport.size(); ++i) {
        char c = i < hostport.size() ? hostport[i] : ' ';
        if (c == '[')
            inBrackets = true;
        else if (c == ']')
            inBrackets = false;
        else if (c == ' ' && !inBrackets) {
            if (i > start)
                servers.push_back(hostport.substr(start, i - start));
            start = i + 1;
        }
    }
    if (servers.size() > 1) {
        for (const std::string& one : servers)
            if (!ldapUrlPortInRange(("ldap://" + one + "/").c_str()))
                return false;
        return true;
    }
    // a ":" with anything but a port from 1 to 65535 after it names a port
    // the parser would misread; a bracketed host with text after "]" that
    // does not start with ":" names none (and does not parse)
    bool colonAfterHost = !hostport.empty() && hostport[0] == '[' ? portColon(hostport) != std::string::npos
                                                                  : hostport.find(':') != std::string::npos;
    return !colonAfterHost || ldapUrlNamedPort(url) != 0;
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

int ldapCheckUrlList(const char* url, LDAPURLDesc** desc, std::vector<LdapServerAddress>* failover) {
    *desc = nullptr;
    failover->clear();
    const char* scheme = url ? std::strstr(url, "://") : nullptr;
    if (!scheme)
        return ldapCheckUrl(url, desc);
    const char* servers = scheme + 3;
    size_t len = hostPortLength(servers);
    std::string list(servers, len);
    if (list.find(' ') == std::string::npos)
        return ldapCheckUrl(url, desc);
    if (list[0] == ' ')
        return LDAP_SETUP_BAD_URL;  // the first server follows "//" at once

    std::string prefix(url, static_cast<size_t>(servers - url));
    std::vector<std::string> items;
    for (size_t at = 0; at < list.size();) {
        size_t end = list.find(' ', at);
        if (end == std::string::npos)
            end = list.size();
        if (end > at)
            items.push_back(list.substr(at, end - at));
        at = end + 1;
    }
    if (items.empty())
        return LDAP_SETUP_BAD_URL;
    std::string first = prefix + items[0] + (servers + len);
    LDAPURLDesc* parsed = nullptr;
    if (ldapCheckUrl(first.c_str(), &parsed) != 0)
        return LDAP_SETUP_BAD_URL;
    if (items.size() > 1 && parsed->lud_scheme && strcasecmp(parsed->lud_scheme, "ldapi") == 0) {
        ldap_free_urldesc(parsed);
        return LDAP_SETUP_BAD_URL;
    }
    for (size_t i = 1; i < items.size(); ++i) {
        std::string one = prefix + items[i] + "/";
        LDAPURLDesc* server = nullptr;
        if (ldapCheckUrl(one.c_str(), &server) != 0 || !server->lud_host || !*server->lud_host) {
            if (server)
                ldap_free_urldesc(server);
            ldap_free_urldesc(parsed);
            failover->clear();
            return LDAP_SETUP_BAD_URL;
        }
        failover->push_back({server->lud_host, server->lud_port});
        ldap_free_urldesc(server);
    }
    *desc = parsed;
    return 0;
}

std::string ldapUrlEscape(const std::string& text, const char* keep) {
    return hexEscape(text.data(), text.size(), '%', HexDigits::Upper, [keep](unsigned char c) {
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                     (c && (std::strchr("-._~", c) || std::strchr(keep, c)));
        return !plain;
    });
}
