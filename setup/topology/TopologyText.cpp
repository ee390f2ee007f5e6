/*
 * Helpers for the code that registers entries: they complete access-control patterns, read
 * attributes without leaving the caller a buffer to free, compare DNs and carry values from one
 * entry to another. Absent attributes come back as empty results, not errors.
 */
#include "setup/topology/TopologyText.h"

#include <ldap.h>
#include <strings.h>

#include <cstdlib>

#include "setup/ldap/LdapEntry.h"

namespace topology_text {

// Replaces the first %s only and does not scan the inserted DN, so a percent sign in it stays as
// it is. A null DN just removes the placeholder.
std::string fill(const char* pattern, const char* dn) {
    std::string text = pattern != nullptr ? pattern : "";
    std::string::size_type at = text.find("%s");
    if (at != std::string::npos)
        text.replace(at, 2, dn != nullptr ? dn : "");
    return text;
}

std::string firstValue(const LdapEntry& entry, const char* name) {
    std::string value;
    char* v = entry.getAttribute(name);
    if (v != nullptr) {
        value = v;
        free(v);
    }
    return value;
}

// Tests the pointer, not the text: an empty string counts as a value here, while firstValue
// returns the same for empty and absent.
bool hasValue(const LdapEntry& entry, const char* name) {
    char* v = entry.getAttribute(name);
    free(v);
    return v != nullptr;
}

bool attributesEmpty(const LdapEntry& entry) {
    char** names = entry.getAttributeNames();
    if (names == nullptr)
        return true;
    bool empty = names[0] == nullptr;
    LdapEntry::freeAttributeNames(names);
    return empty;
}

namespace {

// LDAPv3 string form, which drops the blanks that may follow a separator.
std::string canonical(const char* dn) {
    // Text that does not parse as a DN is compared as given.
    std::string out = dn;
    LDAPDN parsed = nullptr;
    if (ldap_str2dn(dn, &parsed, LDAP_DN_FORMAT_LDAP) == LDAP_SUCCESS) {
        char* text = nullptr;
        if (ldap_dn2str(parsed, &text, LDAP_DN_FORMAT_LDAPV3) == LDAP_SUCCESS && text != nullptr)
            out = text;
        ldap_memfree(text);
    }
    ldap_dnfree(parsed);
    return out;
}

}  // namespace

bool sameDN(const char* a, const char* b) {
    if (a == nullptr || b == nullptr)
        return a == b;
    return strcasecmp(canonical(a).c_str(), canonical(b).c_str()) == 0;
}

Ldap* connectionOf(const LdapEntry& entry) { return const_cast<Ldap*>(entry.connection()); }

void copyValues(const LdapEntry& from, LdapEntry& to, const char* name) {
    char** values = from.getAttributes(name);
    if (values == nullptr)
        return;
    to.addAttributes(name, values);
    LdapEntry::freeAttributes(values);
}

}  // namespace topology_text
