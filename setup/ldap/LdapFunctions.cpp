// The flat interface: argument checks, then the class operation.
#include "setup/ldap/LdapFunctions.h"

#include "setup/ldap/Ldap.h"
#include "setup/ldap/LdapEntry.h"

// The constructor has no return value, so it reports through `err`. Past the argument check, *out
// is either a handle with code 0 or null with a non-zero code; the check itself returns without
// touching *out. The user, password and rebind strings are not checked, so a null among them goes
// on to Ldap.
int setupCreateLdap(Ldap** out, const char* url, const char* user, const char* password, const char* rebindDN,
                    const char* rebindPwd) {
    if (!out || !url)
        return LDAP_SETUP_MISSING_ARGUMENT;
    LdapError err;
    Ldap* ldap = new Ldap(err, url, user, password, rebindDN, rebindPwd);
    // A connection that failed is deleted here, so the caller has nothing to release after an
    // error.
    if (err.code() != 0) {
        delete ldap;
        ldap = nullptr;
    }
    *out = ldap;
    return err.code();
}

// delete ignores null, so neither this nor setupDestroyLdapEntry needs a check.
void setupDestroyLdap(Ldap* ldap) { delete ldap; }
const char* setupGetUserDN(Ldap* ldap) { return ldap ? ldap->userDN() : nullptr; }
const char* setupGetServerVersion(Ldap* ldap) { return ldap ? ldap->version() : nullptr; }
// Each call makes a new entry, which the caller owns and ends with setupDestroyLdapEntry.
LdapEntry* setupCreateLdapEntry(Ldap* ldap) { return ldap ? new LdapEntry(ldap) : nullptr; }
void setupDestroyLdapEntry(LdapEntry* entry) { delete entry; }
const char* setupGetEntryDN(LdapEntry* entry) { return entry ? entry->entryDN() : nullptr; }

// Adds one value to a fixed configuration entry with a hand-built modification, without going
// through an LdapEntry.
int setupCreateSuffix(Ldap* ldap, const char* suffix) {
    if (!ldap || !suffix)
        return 0;
    // LDAPMod has non-const strings and null-terminated arrays, hence the casts and the two
    // nullptr ends. All of it is on the stack, so modify must be done with it when it returns.
    char* values[] = {const_cast<char*>(suffix), nullptr};
    LDAPMod mod;
    // LDAP_MOD_ADD leaves the attribute's present values in place. Without LDAP_MOD_BVALUES beside
    // it, mod_values is read as C strings.
    mod.mod_op = LDAP_MOD_ADD;
    mod.mod_type = const_cast<char*>("qvslapd-suffix");
    mod.mod_values = values;
    LDAPMod* mods[] = {&mod, nullptr};
    return ldap->modify("cn=config,cn=ldbm", mods);
}

// A null argument gives the same 0 as an entry that is not there.
Bool setupEntryExists(LdapEntry* entry, const char* dn) { return entry && dn ? entry->exists(dn) : 0; }

// Here and in the functions below, code() reduces the LdapError of the class method to a plain
// int.
int setupRetrieveLdapEntry(LdapEntry* entry, const char* dn) {
    return entry && dn ? entry->retrieve(dn).code() : LDAP_SETUP_MISSING_ARGUMENT;
}

// `base` is left out of the check: null is passed on, and LdapEntry::retrieve decides what it
// means.
int setupRetrieveLdapEntries(LdapEntry* entry, const char* filter, int scope, const char* base) {
    return entry && filter ? entry->retrieve(filter, scope, base).code() : LDAP_SETUP_MISSING_ARGUMENT;
}

// No position is passed in, so which entry comes next depends on what `entry` holds from earlier
// calls.
int setupNextLdapEntry(LdapEntry* entry) { return entry ? entry->next().code() : LDAP_SETUP_MISSING_ARGUMENT; }

char** setupGetLdapAttributeNames(LdapEntry* entry) { return entry ? entry->getAttributeNames() : nullptr; }

// Names and values have separate release functions in LdapEntry; an array must go back through the
// one that matches its getter.
void setupFreeLdapAttributeNames(LdapEntry* entry, char** names) {
    if (entry && names)
        LdapEntry::freeAttributeNames(names);
}

char** setupGetLdapAttributes(LdapEntry* entry, const char* name) {
    return entry && name ? entry->getAttributes(name) : nullptr;
}

// The entry is not used: the array alone is enough to release it.
void setupFreeLdapAttributes(LdapEntry*, char** values) { LdapEntry::freeAttributes(values); }

// There is no result to carry a code, so a call with a null argument changes nothing and tells the
// caller nothing. Null is therefore no way to clear an attribute.
void setupSetLdapAttribute(LdapEntry* entry, const char* name, const char* value) {
    if (entry && name && value)
        entry->setAttribute(name, value);
}

void setupAddLdapAttribute(LdapEntry* entry, const char* name, const char* value) {
    if (entry && name && value)
        entry->addAttribute(name, value);
}

// The array ends at its first null. One that starts with null holds no values and is skipped, so
// the entry never sees an empty list from here.
void setupAddLdapAttributes(LdapEntry* entry, const char* name, char** values) {
    if (entry && name && values && values[0])
        entry->addAttributes(name, values);
}

int setupRenameLdapEntry(LdapEntry* entry, const char* dn, const char* newRDN) {
    return entry && dn && newRDN ? entry->rename(dn, newRDN).code() : LDAP_SETUP_MISSING_ARGUMENT;
}

// Replace, insert and update receive just the DN; the attributes to write have to be set on
// `entry` before the call.
int setupReplaceLdapEntry(LdapEntry* entry, const char* dn) {
    return entry && dn ? entry->replace(dn).code() : LDAP_SETUP_MISSING_ARGUMENT;
}

int setupInsertLdapEntry(LdapEntry* entry, const char* dn) {
    return entry && dn ? entry->insert(dn).code() : LDAP_SETUP_MISSING_ARGUMENT;
}

int setupUpdateLdapEntry(LdapEntry* entry, const char* dn) {
    return entry && dn ? entry->update(dn).code() : LDAP_SETUP_MISSING_ARGUMENT;
}

// Needs a connection only: a temporary entry carries the operation. It is destroyed on return,
// after code() has been read, and so before the caller can release the connection.
int setupDropLdapEntry(Ldap* ldap, const char* dn) {
    if (!ldap || !dn)
        return LDAP_SETUP_MISSING_ARGUMENT;
    LdapEntry entry(ldap);
    return entry.drop(dn).code();
}

// Uses a temporary entry in the same way as setupDropLdapEntry, but calls dropAll.
int setupDropAllLdapEntries(Ldap* ldap, const char* dn) {
    if (!ldap || !dn)
        return LDAP_SETUP_MISSING_ARGUMENT;
    LdapEntry entry(ldap);
    return entry.dropAll(dn).code();
}

void setupPrintLdapEntry(LdapEntry* entry, const char* file) {
    if (entry && file)
        entry->printEntry(file);
}

// Constructing the Ldap is the whole test: its outcome lands in `err`, and the connection ends
// with the function. No rebind identity is given.
int setupVerifyLdapUrl(const char* url, const char* user, const char* password) {
    LdapError err;
    Ldap ldap(err, url, user, password, nullptr, nullptr);
    return err.code();
}

int setupAuthLdapUser(const char* url, const char* user, const char* password, const char* rebindDN,
                      const char* rebindPwd) {
    // `err` is declared first so that it outlives `ldap`, whose constructor received a reference
    // to it.
    LdapError err;
    Ldap ldap(err, url, user, password, rebindDN, rebindPwd);
    return err.code();
}

// modify already returns an int, so there is no code() here. `mods` is passed on as it is and must
// end in null.
int setupLdapModify(Ldap* ldap, const char* dn, LDAPMod** mods) {
    return ldap && dn && mods ? ldap->modify(dn, mods) : LDAP_SETUP_MISSING_ARGUMENT;
}

// From here on each function only forwards to its prefixed twin. Checks and behaviour belong in
// the twin, so that the two spellings cannot drift apart.
int createLdap(Ldap** out, const char* url, const char* user, const char* password, const char* rebindDN,
               const char* rebindPwd) {
    return setupCreateLdap(out, url, user, password, rebindDN, rebindPwd);
}
void destroyLdap(Ldap* ldap) { setupDestroyLdap(ldap); }
const char* userDN(Ldap* ldap) { return setupGetUserDN(ldap); }
const char* ldapServerVersion(Ldap* ldap) { return setupGetServerVersion(ldap); }
LdapEntry* createLdapEntry(Ldap* ldap) { return setupCreateLdapEntry(ldap); }
void destroyLdapEntry(LdapEntry* entry) { setupDestroyLdapEntry(entry); }
const char* entryDN(LdapEntry* entry) { return setupGetEntryDN(entry); }
// Keeps the twin's answer for null, 0.
Bool entryExists(LdapEntry* entry, const char* dn) { return setupEntryExists(entry, dn); }
int retrieveLdapEntry(LdapEntry* entry, const char* dn) { return setupRetrieveLdapEntry(entry, dn); }
int retrieveLdapEntries(LdapEntry* entry, const char* filter, int scope, const char* base) {
    return setupRetrieveLdapEntries(entry, filter, scope, base);
}
int nextLdapEntry(LdapEntry* entry) { return setupNextLdapEntry(entry); }
char** getLdapAttributeNames(LdapEntry* entry) { return setupGetLdapAttributeNames(entry); }
void freeLdapAttributeNames(LdapEntry* entry, char** names) { setupFreeLdapAttributeNames(entry, names); }
char** getLdapAttributes(LdapEntry* entry, const char* name) { return setupGetLdapAttributes(entry, name); }
void freeLdapAttributes(LdapEntry* entry, char** values) { setupFreeLdapAttributes(entry, values); }
void setLdapAttribute(LdapEntry* entry, const char* name, const char* value) {
    setupSetLdapAttribute(entry, name, value);
}
void addLdapAttribute(LdapEntry* entry, const char* name, const char* value) {
    setupAddLdapAttribute(entry, name, value);
}
void addLdapAttributes(LdapEntry* entry, const char* name, char** values) {
    setupAddLdapAttributes(entry, name, values);
}
int renameLdapEntry(LdapEntry* entry, const char* dn, const char* newRDN) {
    return setupRenameLdapEntry(entry, dn, newRDN);
}
int replaceLdapEntry(LdapEntry* entry, const char* dn) { return setupReplaceLdapEntry(entry, dn); }
int insertLdapEntry(LdapEntry* entry, const char* dn) { return setupInsertLdapEntry(entry, dn); }
int updateLdapEntry(LdapEntry* entry, const char* dn) { return setupUpdateLdapEntry(entry, dn); }
int dropLdapEntry(Ldap* ldap, const char* dn) { return setupDropLdapEntry(ldap, dn); }
int dropAllLdapEntries(Ldap* ldap, const char* dn) { return setupDropAllLdapEntries(ldap, dn); }
void printLdapEntry(LdapEntry* entry, const char* file) { setupPrintLdapEntry(entry, file); }
// Forwards no rebind strings, as the twin takes none; authLdapUser is the variant that does.
int verifyLdapUrl(const char* url, const char* user, const char* password) {
    return setupVerifyLdapUrl(url, user, password);
}
int authLdapUser(const char* url, const char* user, const char* password, const char* rebindDN, const char* rebindPwd) {
    return setupAuthLdapUser(url, user, password, rebindDN, rebindPwd);
}
