// One search of the configuration directory for the registration, with every
// entry it returns and every reference it does not follow.
#ifndef REMOVER_REGISTRATIONSEARCH_H
#define REMOVER_REGISTRATIONSEARCH_H

#include <map>
#include <string>
#include <vector>

class Ldap;

struct FoundEntry {
    std::string dn;
    // attribute names in lower case, values as the server gives them
    std::map<std::string, std::vector<std::string>> values;

    const std::vector<std::string>& get(const std::string& lowerName) const;
    // True when the attribute holds exactly one value, then in *value.
    bool sole(const std::string& lowerName, std::string* value) const;
    bool hasObjectClass(const char* name) const;
};

// The type (in lower case) and the value, unescaped, of the single
// attribute of a DN's first RDN: "cn" and "slapd-a" for
// "cn=slapd-a,cn=Directory Server,...". False for a DN that does not parse
// or whose first RDN has several attributes.
bool firstRdn(const std::string& dn, std::string* type, std::string* value);

// True when a and b are one DN however written (blanks, case of the types
// and of values that the DN syntax itself folds); plain comparison for a DN
// that does not parse.
bool sameDn(const std::string& a, const std::string& b);

// The DN without its first RDN, or "" when it has no parent part.
std::string parentDn(const std::string& dn);

struct SearchOutcome {
    int code = 0;  // 0, or the classic LDAP code of the failure
    std::vector<FoundEntry> entries;
    std::vector<std::string> references;  // URLs of references not followed
};

// Searches from base with filter (scope as ldap_search_ext_s takes it),
// asking for attrs. The connection follows no referral: the references that
// come back, and the referral of a base behind one, are in references.
[[nodiscard]] SearchOutcome searchRegistration(const Ldap& ldap, const std::string& base, int scope,
                                               const std::string& filter, const std::vector<const char*>& attrs);

// Keeps libldap from chasing referrals on the connections made from now on:
// a reference names a server the administrator did not, and chasing it
// would hand that server the administrator's credentials.
void followNoReferrals();

#endif
