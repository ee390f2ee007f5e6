/*
 * Wraps the C LDAP library for tests: the constructor connects and binds, the methods run one
 * blocking operation each on the handle ld_, and the destructor closes it. The methods pass ld_ on
 * as it is, so they need a client whose initialization succeeded. Changes return the LDAP result
 * code. Reads return plain C++ values and free the library's memory first; find and count also
 * leave their result code in lastSearch_.
 */
#include "tests/support/LdapClient.h"

#include <cerrno>
#include <cstdlib>
#include <deque>

namespace qvtest {

namespace {

// An LDAPMod list over the caller's strings, valid while this object lives.
class Mods {
public:
    // Copies the type but only points at the bytes of the values, so the caller's strings must
    // outlive the request. vals is filled completely before pointers into it are taken, since its
    // growth would move the elements. An empty value list still gives an array, holding just the
    // closing null.
    void add(int op, const std::string& type, const std::vector<std::string>& values) {
        Held& h = held_.emplace_back();
        h.type = type;
        for (const std::string& v : values)
            h.vals.push_back(berval{static_cast<ber_len_t>(v.size()), const_cast<char*>(v.data())});
        for (berval& b : h.vals)
            h.ptrs.push_back(&b);
        h.ptrs.push_back(nullptr);
        // Makes the library read mod_bvalues, where each value has a length, so values may contain
        // NUL bytes.
        h.mod.mod_op = op | LDAP_MOD_BVALUES;
        h.mod.mod_type = &h.type[0];
        h.mod.mod_bvalues = h.ptrs.data();
    }
    // Builds the null-terminated array anew, so it covers what has been added so far. The result
    // is good until the next call or the end of this object.
    LDAPMod** list() {
        list_.clear();
        for (Held& h : held_)
            list_.push_back(&h.mod);
        list_.push_back(nullptr);
        return list_.data();
    }

private:
    struct Held {
        std::string type;
        std::vector<berval> vals;
        std::vector<berval*> ptrs;
        LDAPMod mod{};
    };
    std::deque<Held> held_;  // a deque: what list() points at stays put
    std::vector<LDAPMod*> list_;
};

}  // namespace

LdapClient::LdapClient(const std::string& url, const std::string& dn, const std::string& password) {
    // This only parses the URL and creates the handle; a server that cannot be reached shows up in
    // the bind below. The null handle tells the destructor that there is nothing to close.
    if (ldap_initialize(&ld_, url.c_str()) != LDAP_SUCCESS) {
        ld_ = nullptr;
        return;
    }
    int v3 = LDAP_VERSION3;
    // Has to come before the bind, whose request carries the protocol version.
    ldap_set_option(ld_, LDAP_OPT_PROTOCOL_VERSION, &v3);
    berval cred{static_cast<ber_len_t>(password.size()), const_cast<char*>(password.data())};
    bindResult_ = ldap_sasl_bind_s(ld_, dn.c_str(), LDAP_SASL_SIMPLE, &cred, nullptr, nullptr, nullptr);
    bound_ = bindResult_ == LDAP_SUCCESS;
}

LdapClient::~LdapClient() {
    // Needed after a failed bind too, since this call also frees the handle.
    if (ld_)
        ldap_unbind_ext_s(ld_, nullptr, nullptr);
}

int LdapClient::add(const std::string& dn, const Attributes& attributes) {
    Mods mods;
    for (const auto& a : attributes)
        mods.add(LDAP_MOD_ADD, a.first, a.second);
    return ldap_add_ext_s(ld_, dn.c_str(), mods.list(), nullptr, nullptr);
}

int LdapClient::modify(const std::string& dn, int op, const std::string& type, const std::vector<std::string>& values) {
    Mods mods;
    mods.add(op, type, values);
    return ldap_modify_ext_s(ld_, dn.c_str(), mods.list(), nullptr, nullptr);
}

int LdapClient::remove(const std::string& dn) { return ldap_delete_ext_s(ld_, dn.c_str(), nullptr, nullptr); }

int LdapClient::rename(const std::string& dn, const std::string& newRDN, const std::string& newSuperior) {
    // An empty newSuperior becomes null, which leaves the entry under its present parent. The 1
    // removes the old RDN value from the entry.
    return ldap_rename_s(ld_, dn.c_str(), newRDN.c_str(), newSuperior.empty() ? nullptr : newSuperior.c_str(), 1,
                         nullptr, nullptr);
}

// Reads one entry by its DN. A failed search, a missing entry and a missing attribute all give an
// empty list, and lastSearch_ is not touched.
std::vector<std::string> LdapClient::values(const std::string& dn, const std::string& type) {
    std::string wanted = type;
    // The library wants writable strings, hence the copy in `wanted`.
    char* attrs[] = {&wanted[0], nullptr};
    LDAPMessage* res = nullptr;
    std::vector<std::string> out;
    if (ldap_search_ext_s(ld_, dn.c_str(), LDAP_SCOPE_BASE, "(objectClass=*)", attrs, 0, nullptr, nullptr, nullptr, 0,
                          &res) == LDAP_SUCCESS) {
        if (LDAPMessage* e = ldap_first_entry(ld_, res)) {
            if (berval** v = ldap_get_values_len(ld_, e, wanted.c_str())) {
                for (berval** p = v; *p; ++p)
                    out.emplace_back((*p)->bv_val, (*p)->bv_len);
                ldap_value_free_len(v);
            }
        }
    }
    // A failed search can leave a result message as well, so it is freed outside the success
    // branch.
    if (res)
        ldap_msgfree(res);
    return out;
}

// Reads the first value as a decimal number. The result -1 stands for no value, an empty one, one
// with other text behind the digits ("12x" stops at "x") or one too large for a long, so a stored
// -1 cannot be told from these.
long LdapClient::number(const std::string& dn, const std::string& type) {
    std::vector<std::string> v = values(dn, type);
    if (v.empty() || v[0].empty())
        return -1;
    char* end = nullptr;
    // strtol sets errno on overflow but does not clear it, so an old error would spoil a good
    // number.
    errno = 0;
    long n = std::strtol(v[0].c_str(), &end, 10);
    return errno == 0 && *end == '\0' ? n : -1;
}

std::vector<std::string> LdapClient::find(const std::string& base, const std::string& filter, int scope) {
    // Asks for entries without attributes, as only their DNs are used.
    char noAttrs[] = LDAP_NO_ATTRS;
    char* attrs[] = {noAttrs, nullptr};
    LDAPMessage* res = nullptr;
    std::vector<std::string> out;
    lastSearch_ =
        ldap_search_ext_s(ld_, base.c_str(), scope, filter.c_str(), attrs, 0, nullptr, nullptr, nullptr, 0, &res);
    // After a search that ended with an error, entries that did arrive are not returned. An empty
    // list can thus mean no match or a failure, and lastSearch_ tells which.
    if (lastSearch_ == LDAP_SUCCESS) {
        for (LDAPMessage* e = ldap_first_entry(ld_, res); e != nullptr; e = ldap_next_entry(ld_, e)) {
            char* dn = ldap_get_dn(ld_, e);
            if (dn)
                out.push_back(dn);
            ldap_memfree(dn);
        }
    }
    if (res)
        ldap_msgfree(res);
    return out;
}

long LdapClient::count(const std::string& base, const std::string& filter, int scope) {
    char noAttrs[] = LDAP_NO_ATTRS;
    char* attrs[] = {noAttrs, nullptr};
    LDAPMessage* res = nullptr;
    // Stays -1 when the search fails, so 0 means a search that worked and matched nothing.
    long n = -1;
    lastSearch_ =
        ldap_search_ext_s(ld_, base.c_str(), scope, filter.c_str(), attrs, 0, nullptr, nullptr, nullptr, 0, &res);
    if (lastSearch_ == LDAP_SUCCESS)
        n = ldap_count_entries(ld_, res);
    if (res)
        ldap_msgfree(res);
    return n;
}

}  // namespace qvtest
