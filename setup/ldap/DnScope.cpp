/*
 * Turns DNs into keys that compare with plain equality, and decides scope by comparing the tails
 * of two keys. Because a key lists the leaf first, an ancestor's RDNs stand at the end of those of
 * its descendants.
 */
#include "setup/ldap/DnScope.h"

#include <algorithm>
#include <cstring>
#include <ldap.h>

namespace {

void lowerInto(std::string& out, const berval& text) {
    for (ber_len_t i = 0; i < text.bv_len; ++i) {
        char c = text.bv_val[i];
        // Only ASCII letters are folded; the bytes of other characters stay as they are.
        out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
}

// `ancestor` is the tail of `dn`.
bool endsWith(const DnKey& dn, const DnKey& ancestor) {
    // The length check must come first, as the comparison below reads as many RDNs from `dn` as
    // `ancestor` has.
    if (ancestor.size() > dn.size())
        return false;
    return std::equal(ancestor.rbegin(), ancestor.rend(), dn.rbegin());
}

}  // namespace

std::optional<DnKey> dnKey(const char* dn, size_t length) {
    if (!dn || std::memchr(dn, '\0', length))
        return std::nullopt;
    DnKey key;
    if (length == 0)
        return key;
    berval text{length, const_cast<char*>(dn)};
    LDAPDN parsed = nullptr;
    if (ldap_bv2dn(&text, &parsed, LDAP_DN_FORMAT_LDAP) != LDAP_SUCCESS)
        return std::nullopt;
    for (int i = 0; parsed && parsed[i]; ++i) {
        std::vector<std::string> rdn;
        for (int j = 0; parsed[i][j]; ++j) {
            const LDAPAVA* ava = parsed[i][j];
            std::string part;
            lowerInto(part, ava->la_attr);
            part += (ava->la_flags & LDAP_AVA_BINARY) ? "=#" : "=";
            lowerInto(part, ava->la_value);
            rdn.push_back(std::move(part));
        }
        // Sorting makes "uid=b+cn=a" and "cn=a+uid=b" the same RDN.
        std::sort(rdn.begin(), rdn.end());
        key.push_back(std::move(rdn));
    }
    ldap_dnfree(parsed);
    return key;
}

std::optional<DnKey> dnKey(const std::string& dn) { return dnKey(dn.data(), dn.size()); }

bool dnInScope(const DnKey& entry, const DnKey& base, int scope) {
    switch (scope) {
    case LDAP_SCOPE_BASE:
        return entry == base;
    case LDAP_SCOPE_ONELEVEL:
        // With base "o=x", "ou=p,o=x" has 2 RDNs and matches; "uid=a,ou=p,o=x" has 3 and does not.
        return entry.size() == base.size() + 1 && endsWith(entry, base);
    case LDAP_SCOPE_SUBTREE:
        // The base itself counts, and an empty base holds every entry.
        return endsWith(entry, base);
    case LDAP_SCOPE_CHILDREN:
        return entry.size() > base.size() && endsWith(entry, base);
    default:
        return false;
    }
}

bool dnStrictlyBelow(const DnKey& dn, const DnKey& ancestor) {
    return dnInScope(dn, ancestor, LDAP_SCOPE_CHILDREN);
}
