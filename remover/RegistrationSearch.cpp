/*
 * Runs one search against the configuration directory and copies what it returns into plain
 * strings, so a SearchOutcome does not depend on libldap memory once the call is over.
 * searchRegistration walks the result chain, hands entries to readEntry and continuation
 * references to readReference, and then frees the chain. The FoundEntry lookups and the DN helpers
 * need no connection. followNoReferrals changes a library default, so it has to run before the
 * connection is opened.
 */
#include "remover/RegistrationSearch.h"

#include "setup/ldap/Ldap.h"

#include <ldap.h>

#include <cctype>

namespace {

// get returns a reference, so the empty answer has to outlive the call.
const std::vector<std::string> kNone;

std::string lower(std::string s) {
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

void readEntry(LDAP* ld, LDAPMessage* msg, FoundEntry& out) {
    if (char* dn = ldap_get_dn(ld, msg)) {
        out.dn = dn;
        ldap_memfree(dn);
    }
    BerElement* ber = nullptr;
    for (char* a = ldap_first_attribute(ld, msg, &ber); a; a = ldap_next_attribute(ld, msg, ber)) {
        // The key is made even when no values follow; get gives an empty list for an absent
        // attribute and a valueless one alike.
        std::vector<std::string>& values = out.values[lower(a)];
        if (berval** vals = ldap_get_values_len(ld, msg, a)) {
            // Built from the stored length, so a value that holds zero bytes is kept whole.
            for (berval** v = vals; *v; ++v)
                values.emplace_back((*v)->bv_val, (*v)->bv_len);
            ldap_value_free_len(vals);
        }
        ldap_memfree(a);
    }
    // The 0 frees only the BerElement; its buffer belongs to the message.
    if (ber)
        ber_free(ber, 0);
}

void readReference(LDAP* ld, LDAPMessage* msg, std::vector<std::string>& out) {
    char** urls = nullptr;
    if (ldap_parse_reference(ld, msg, &urls, nullptr, 0) != LDAP_SUCCESS || !urls)
        return;
    for (char** u = urls; *u; ++u)
        out.emplace_back(*u);
    ldap_memvfree(reinterpret_cast<void**>(urls));
}

}  // namespace

const std::vector<std::string>& FoundEntry::get(const std::string& lowerName) const {
    auto it = values.find(lowerName);
    return it == values.end() ? kNone : it->second;
}

bool FoundEntry::sole(const std::string& lowerName, std::string* value) const {
    const std::vector<std::string>& v = get(lowerName);
    if (v.size() != 1)
        return false;
    *value = v[0];
    return true;
}

bool FoundEntry::hasObjectClass(const char* name) const {
    for (const std::string& oc : get("objectclass"))
        if (lower(oc) == lower(name))
            return true;
    return false;
}

bool firstRdn(const std::string& dn, std::string* type, std::string* value) {
    LDAPDN parsed = nullptr;
    if (ldap_str2dn(dn.c_str(), &parsed, LDAP_DN_FORMAT_LDAPV3) != LDAP_SUCCESS || !parsed)
        return false;
    // The arrays end in a null pointer: there must be a first RDN with a first attribute and no
    // second, so "cn=a+ou=b,o=x" gives false.
    bool ok = parsed[0] && parsed[0][0] && !parsed[0][1];
    if (ok) {
        const LDAPAVA* ava = parsed[0][0];
        *type = lower(std::string(ava->la_attr.bv_val, ava->la_attr.bv_len));
        *value = std::string(ava->la_value.bv_val, ava->la_value.bv_len);
    }
    ldap_dnfree(parsed);
    return ok;
}

namespace {

// The DN in LDAPv3 form, in lower case: blanks after commas gone.
std::string dnForm(const std::string& dn) {
    char* out = nullptr;
    if (ldap_dn_normalize(dn.c_str(), LDAP_DN_FORMAT_LDAPV3, &out, LDAP_DN_FORMAT_LDAPV3) != LDAP_SUCCESS || !out)
        return dn;
    std::string form = out;
    ldap_memfree(out);
    return lower(form);
}

}  // namespace

bool sameDn(const std::string& a, const std::string& b) { return a == b || dnForm(a) == dnForm(b); }

std::string parentDn(const std::string& dn) {
    std::string parent;
    if (char** rdns = ldap_explode_dn(dn.c_str(), 0)) {
        // Starts at 1 to drop the first RDN: "cn=a,cn=b,o=x" gives "cn=b,o=x", and a DN of one RDN
        // gives "".
        for (int k = 1; rdns[0] && rdns[k]; ++k)
            parent += (k > 1 ? "," : "") + std::string(rdns[k]);
        ldap_memvfree(reinterpret_cast<void**>(rdns));
    }
    return parent;
}

SearchOutcome searchRegistration(const Ldap& ldap, const std::string& base, int scope, const std::string& filter,
                                 const std::vector<const char*>& attrs) {
    SearchOutcome out;
    LDAP* ld = ldap.handle();
    if (!ld) {
        out.code = LDAP_SETUP_CLIENT_FAILURE;
        return out;
    }
    std::vector<char*> names;
    for (const char* a : attrs)
        names.push_back(const_cast<char*>(a));
    // libldap reads the attribute list up to a null pointer.
    names.push_back(nullptr);
    LDAPMessage* res = nullptr;
    int rc =
        ldap_search_ext_s(ld, base.c_str(), scope, filter.c_str(), names.data(), 0, nullptr, nullptr, nullptr, 0, &res);
    // Entries are read whatever rc says: a search that stopped at a limit can still have delivered
    // some, so a caller needs code to know whether the list is full.
    for (LDAPMessage* m = res ? ldap_first_message(ld, res) : nullptr; m; m = ldap_next_message(ld, m)) {
        int type = ldap_msgtype(m);
        if (type == LDAP_RES_SEARCH_ENTRY) {
            out.entries.emplace_back();
            readEntry(ld, m, out.entries.back());
        } else if (type == LDAP_RES_SEARCH_REFERENCE) {
            readReference(ld, m, out.references);
        }
    }
    if (rc == LDAP_REFERRAL && res) {
        // the base itself lies behind a referral
        char** urls = nullptr;
        // The last 0 leaves res alone; it is freed once below.
        if (ldap_parse_result(ld, res, nullptr, nullptr, nullptr, &urls, nullptr, 0) == LDAP_SUCCESS && urls) {
            for (char** u = urls; *u; ++u)
                out.references.emplace_back(*u);
            ldap_memvfree(reinterpret_cast<void**>(urls));
        }
    }
    if (res)
        ldap_msgfree(res);
    out.code = ldapClassicCode(rc);
    return out;
}

void followNoReferrals() { (void)ldap_set_option(nullptr, LDAP_OPT_REFERRALS, LDAP_OPT_OFF); }
