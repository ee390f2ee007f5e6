// The modification records of one write, owned until the call returns.
#ifndef SETUP_LDAP_LDAPMODLIST_H
#define SETUP_LDAP_LDAPMODLIST_H

#include <ldap.h>
#include <vector>

class LdapModList {
public:
    LdapModList();
    ~LdapModList();
    LdapModList(const LdapModList&) = delete;
    LdapModList& operator=(const LdapModList&) = delete;

    // `values` is a null-terminated array made with malloc (as
    // NVPair::getListItems makes them), or null; the list takes it.
    void add(int op, const char* name, char** values);
    bool empty() const { return mods_.size() <= 1; }
    // Null-terminated, for ldap_add / ldap_modify.
    LDAPMod** mods() { return mods_.data(); }

private:
    std::vector<LDAPMod*> mods_;
};

#endif
