// The directory access layer as plain functions: a connection is an opaque
// Ldap*, an entry an opaque LdapEntry*, outcomes are int codes. A null handle
// or required string gives 144 (null, false or nothing where the function
// returns such). Release an entry before its connection.
#ifndef SETUP_LDAP_LDAPFUNCTIONS_H
#define SETUP_LDAP_LDAPFUNCTIONS_H

#include <ldap.h>

#include "setup/ldap/Ldap.h"
#include "setup/ldap/LdapEntry.h"
#include "setup/text/QVString.h"  // Bool

// On success *out is owned by the caller until setupDestroyLdap. On failure it is set to null,
// except when `out` or `url` is null: then nothing is written, so initialise the variable first.
// The other strings may be null as far as this layer checks.
[[nodiscard]] int setupCreateLdap(Ldap** out, const char* url, const char* user, const char* password,
                                  const char* rebindDN, const char* rebindPwd);
// Null is accepted and does nothing.
void setupDestroyLdap(Ldap* ldap);
const char* setupGetUserDN(Ldap* ldap);
const char* setupGetServerVersion(Ldap* ldap);
// Several entries may be made on one connection; each needs its own setupDestroyLdapEntry.
LdapEntry* setupCreateLdapEntry(Ldap* ldap);
void setupDestroyLdapEntry(LdapEntry* entry);
const char* setupGetEntryDN(LdapEntry* entry);
[[nodiscard]] int setupCreateSuffix(Ldap* ldap, const char* suffix);
// False also covers a null argument, so it does not prove that the entry is absent.
Bool setupEntryExists(LdapEntry* entry, const char* dn);
[[nodiscard]] int setupRetrieveLdapEntry(LdapEntry* entry, const char* dn);
// This layer hands `filter` on as given. Build it with ldapEqualityFilter, or escape the values in
// it, when they come from outside. `scope` and `base` are not checked.
[[nodiscard]] int setupRetrieveLdapEntries(LdapEntry* entry, const char* filter, int scope, const char* base);
// Use the handle that was given to setupRetrieveLdapEntries, and stop at the first non-zero code.
[[nodiscard]] int setupNextLdapEntry(LdapEntry* entry);
// Release the result with setupFreeLdapAttributeNames, while the entry handle is still held.
char** setupGetLdapAttributeNames(LdapEntry* entry);
void setupFreeLdapAttributeNames(LdapEntry* entry, char** names);
// The result is released with setupFreeLdapAttributes; null comes back for a null argument.
char** setupGetLdapAttributes(LdapEntry* entry, const char* name);
void setupFreeLdapAttributes(LdapEntry* entry, char** values);
// Returns nothing, so a null argument goes unreported here and in the two add functions.
void setupSetLdapAttribute(LdapEntry* entry, const char* name, const char* value);
void setupAddLdapAttribute(LdapEntry* entry, const char* name, const char* value);
void setupAddLdapAttributes(LdapEntry* entry, const char* name, char** values);
[[nodiscard]] int setupRenameLdapEntry(LdapEntry* entry, const char* dn, const char* newRDN);
[[nodiscard]] int setupReplaceLdapEntry(LdapEntry* entry, const char* dn);
[[nodiscard]] int setupInsertLdapEntry(LdapEntry* entry, const char* dn);
[[nodiscard]] int setupUpdateLdapEntry(LdapEntry* entry, const char* dn);
// Takes the connection, not an entry, as does setupDropAllLdapEntries: no entry handle has to be
// made first.
[[nodiscard]] int setupDropLdapEntry(Ldap* ldap, const char* dn);
[[nodiscard]] int setupDropAllLdapEntries(Ldap* ldap, const char* dn);
void setupPrintLdapEntry(LdapEntry* entry, const char* file);
// Leaves no handle behind: the connection made for the test is gone when the code comes back.
[[nodiscard]] int setupVerifyLdapUrl(const char* url, const char* user, const char* password);
[[nodiscard]] int setupAuthLdapUser(const char* url, const char* user, const char* password, const char* rebindDN,
                                    const char* rebindPwd);
// `mods` is a null-terminated array, such as LdapModList::mods() gives, and stays with the caller.
[[nodiscard]] int setupLdapModify(Ldap* ldap, const char* dn, LDAPMod** mods);

// The same without the prefix.
[[nodiscard]] int createLdap(Ldap** out, const char* url, const char* user, const char* password, const char* rebindDN,
                             const char* rebindPwd);
// Handles are the same objects under both spellings, so one made by setupCreateLdap may be
// released here and the other way round.
void destroyLdap(Ldap* ldap);
const char* userDN(Ldap* ldap);
const char* ldapServerVersion(Ldap* ldap);
LdapEntry* createLdapEntry(Ldap* ldap);
void destroyLdapEntry(LdapEntry* entry);
const char* entryDN(LdapEntry* entry);
Bool entryExists(LdapEntry* entry, const char* dn);
[[nodiscard]] int retrieveLdapEntry(LdapEntry* entry, const char* dn);
[[nodiscard]] int retrieveLdapEntries(LdapEntry* entry, const char* filter, int scope, const char* base);
[[nodiscard]] int nextLdapEntry(LdapEntry* entry);
char** getLdapAttributeNames(LdapEntry* entry);
// Also takes arrays from setupGetLdapAttributeNames.
void freeLdapAttributeNames(LdapEntry* entry, char** names);
char** getLdapAttributes(LdapEntry* entry, const char* name);
void freeLdapAttributes(LdapEntry* entry, char** values);
void setLdapAttribute(LdapEntry* entry, const char* name, const char* value);
void addLdapAttribute(LdapEntry* entry, const char* name, const char* value);
void addLdapAttributes(LdapEntry* entry, const char* name, char** values);
[[nodiscard]] int renameLdapEntry(LdapEntry* entry, const char* dn, const char* newRDN);
[[nodiscard]] int replaceLdapEntry(LdapEntry* entry, const char* dn);
[[nodiscard]] int insertLdapEntry(LdapEntry* entry, const char* dn);
[[nodiscard]] int updateLdapEntry(LdapEntry* entry, const char* dn);
[[nodiscard]] int dropLdapEntry(Ldap* ldap, const char* dn);
[[nodiscard]] int dropAllLdapEntries(Ldap* ldap, const char* dn);
void printLdapEntry(LdapEntry* entry, const char* file);
[[nodiscard]] int verifyLdapUrl(const char* url, const char* user, const char* password);
// 0 means that a connection could be set up with these credentials; it is closed again before the
// return.
[[nodiscard]] int authLdapUser(const char* url, const char* user, const char* password, const char* rebindDN,
                               const char* rebindPwd);

#endif
