// Taking a server instance and its installed product out of the topology.
#ifndef SETUP_TOPOLOGY_SIEREMOVAL_H
#define SETUP_TOPOLOGY_SIEREMOVAL_H

class Ldap;

// Deletes the server instance entry at `sieDN` with everything below it and,
// when `withISIE` is not 0, the installed product entry above it (see
// setupRemoveISIE). 0, 144 for a missing connection or DN, 150 when no entry
// is at `sieDN`, 159 when the DN has no parent part (the subtree is gone by
// then), or the failure of a deletion.
[[nodiscard]] int setupRemoveSIE(Ldap* ldap, const char* sieDN, int withISIE);

// Deletes the installed product entry at `isieDN` with everything below it,
// then each ancestor left empty, up to but not including the configuration
// root. 0 once the product entry is gone; 144 for a missing argument, the
// read's code (153 when there is no such entry), or the code of the deletion
// of the product entry itself when the server did not carry it out; 34 for a
// DN that does not parse. Whether the ancestors could be deleted does not change the result.
[[nodiscard]] int setupRemoveISIE(Ldap* ldap, const char* isieDN);

[[nodiscard]] int removeSIE(Ldap* ldap, const char* sieDN, int withISIE);
[[nodiscard]] int removeISIE(Ldap* ldap, const char* isieDN);

#endif
