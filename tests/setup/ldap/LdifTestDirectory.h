// Reading entries straight through libldap, for tests that compare what our
// layer read or wrote with what the server holds.
#ifndef QV_TESTS_SETUP_LDAP_LDIFTESTDIRECTORY_H
#define QV_TESTS_SETUP_LDAP_LDIFTESTDIRECTORY_H

#include <ldap.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <string>
#include <vector>

namespace ldiftest {

// Lower-cased attribute name -> values in server order.
using Values = std::map<std::string, std::vector<std::string>>;
// Normalised DN ("cn=a,o=x" form as the server returns it) -> attributes.
using Entries = std::map<std::string, Values>;

inline std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

// Searches as `who`; `attrs` null asks for the user attributes. The result
// code goes to *rc when given.
inline Entries search(const std::string& url, const std::string& who, const std::string& password,
                      const std::string& base, int scope, const char* const* attrs = nullptr, int* rc = nullptr) {
    Entries out;
    LDAP* ld = nullptr;
    int r = ldap_initialize(&ld, url.c_str());
    if (r == LDAP_SUCCESS) {
        int v3 = LDAP_VERSION3;
        ldap_set_option(ld, LDAP_OPT_PROTOCOL_VERSION, &v3);
        berval cred{password.size(), const_cast<char*>(password.c_str())};
        r = ldap_sasl_bind_s(ld, who.c_str(), LDAP_SASL_SIMPLE, &cred, nullptr, nullptr, nullptr);
    }
    LDAPMessage* res = nullptr;
    if (r == LDAP_SUCCESS)
        r = ldap_search_ext_s(ld, base.c_str(), scope, "(objectclass=*)", const_cast<char**>(attrs), 0, nullptr,
                              nullptr, nullptr, 0, &res);
    for (LDAPMessage* e = res ? ldap_first_entry(ld, res) : nullptr; e; e = ldap_next_entry(ld, e)) {
        char* dn = ldap_get_dn(ld, e);
        Values& values = out[lower(dn)];
        ldap_memfree(dn);
        BerElement* ber = nullptr;
        for (char* a = ldap_first_attribute(ld, e, &ber); a; a = ldap_next_attribute(ld, e, ber)) {
            berval** vals = ldap_get_values_len(ld, e, a);
            auto& list = values[lower(a)];
            for (int i = 0; vals && vals[i]; ++i)
                list.emplace_back(vals[i]->bv_val, vals[i]->bv_len);
            ldap_value_free_len(vals);
            ldap_memfree(a);
        }
        ber_free(ber, 0);
    }
    if (res)
        ldap_msgfree(res);
    if (ld)
        ldap_unbind_ext_s(ld, nullptr, nullptr);
    if (rc)
        *rc = r;
    return out;
}

}  // namespace ldiftest

#endif
