#include "setup/ldap/LdapModList.h"

#include <cstdlib>
#include <cstring>

#include "setup/text/NVPair.h"

LdapModList::LdapModList() { mods_.push_back(nullptr); }

LdapModList::~LdapModList() {
    for (LDAPMod* m : mods_) {
        if (!m)
            continue;
        std::free(m->mod_type);
        NVPair::freeListItems(m->mod_values);
        delete m;
    }
}

void LdapModList::add(int op, const char* name, char** values) {
    LDAPMod* m = new LDAPMod();
    m->mod_op = op;
    m->mod_type = strdup(name);
    m->mod_values = values;
    mods_.back() = m;
    mods_.push_back(nullptr);
}
