// Loading the entries of an LDIF file into a directory, each below an
// optional base DN: new entries are added, existing ones merged or replaced.
//
// Results are LDAP result codes or the layer's own: 144 for a missing
// connection or an LDIF file that cannot be opened, otherwise the outcome of
// the last entry written (0 when none was). A failing entry is logged to the
// setup log and the load goes on.
#ifndef SETUP_TOPOLOGY_LDIFLOADER_H
#define SETUP_TOPOLOGY_LDIFLOADER_H

class Ldap;

// Existing entries are merged (LdapEntry::update). With `classSuffix`, each
// qvClassname value is written as value "@" suffix.
[[nodiscard]] int setupUpdateLdifEntries(Ldap* ldap, const char* baseDN, const char* ldifFile, const char* classSuffix);
// Existing entries are replaced (LdapEntry::replace).
[[nodiscard]] int setupReplaceLdifEntries(Ldap* ldap, const char* baseDN, const char* ldifFile,
                                          const char* classSuffix);
// On a connection of its own, as setupUpdateLdifEntries without a suffix;
// a connection that cannot be opened gives its code.
[[nodiscard]] int setupInsertPluginLdifEntries(const char* url, const char* baseDN, const char* bindDN,
                                               const char* password, const char* ldifFile);

// Despite its name this merges existing entries, as setupUpdateLdifEntries.
[[nodiscard]] int insertLdifEntries(Ldap* ldap, const char* baseDN, const char* ldifFile, const char* classSuffix);
[[nodiscard]] int insertPluginLdifEntries(const char* url, const char* baseDN, const char* bindDN, const char* password,
                                          const char* ldifFile);

// The load behind the two first: existing entries are replaced when
// `replaceExisting` is not 0, else merged.
[[nodiscard]] int loadLdifEntries(Ldap* ldap, const char* baseDN, const char* ldifFile, const char* classSuffix,
                                  int replaceExisting);

#endif
