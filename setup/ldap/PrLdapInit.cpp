#include "setup/ldap/PrLdapInit.h"

#include "setup/ldap/LdapUrlCheck.h"

#include <cstring>
#include <string>

namespace {

// The URI of one ldap:// or ldaps:// server; empty when it cannot be one.
std::string serverUri(const std::string& scheme, const char* host, int port) {
    if (!host || !*host || port <= 0 || port > 65535)
        return std::string();
    // The parser decoded the host; encode it again so that it cannot
    // reshape the URL. An IPv6 literal needs its brackets back.
    std::string h = std::strchr(host, ':') ? "[" + std::string(host) + "]" : ldapUrlEscape(host);
    return scheme + "://" + h + ":" + std::to_string(port);
}

LDAP* initialize(const std::string& uri) {
    LDAP* ld = nullptr;
    if (uri.empty() || ldap_initialize(&ld, uri.c_str()) != LDAP_SUCCESS)
        return nullptr;
    // A referral would take the bound identity to a server nobody named.
    if (ldap_set_option(ld, LDAP_OPT_REFERRALS, LDAP_OPT_OFF) != LDAP_OPT_SUCCESS) {
        ldap_unbind_ext_s(ld, nullptr, nullptr);
        return nullptr;
    }
    return ld;
}

}  // namespace

LDAP* prldap_init(const char* host, int port, int /*shared*/, const char* scheme) {
    std::string s = scheme && *scheme ? scheme : "ldap";
    if (s == "ldapi")
        return initialize("ldapi://" + (host && *host ? ldapUrlEscape(host) : std::string()));
    return initialize(serverUri(s, host, port));
}

LDAP* prldapInitServers(const std::vector<LdapServerAddress>& servers, const char* scheme) {
    std::string s = scheme && *scheme ? scheme : "ldap";
    if (s == "ldapi" || servers.empty())
        return nullptr;
    // libldap takes a blank-separated list and connects to the first that answers
    std::string list;
    for (const LdapServerAddress& server : servers) {
        std::string uri = serverUri(s, server.host.c_str(), server.port);
        if (uri.empty())
            return nullptr;
        if (!list.empty())
            list += ' ';
        list += uri;
    }
    return initialize(list);
}
