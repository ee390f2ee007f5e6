// URL checks on arbitrary text: no crash, and an accepted URL is one that
// libldap parses, with the port its text names.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <strings.h>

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
        ldap_free_urldesc(desc);
    }
    free(url);
    return 0;
}
