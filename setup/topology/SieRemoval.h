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

// Called with the DN of each entry that a removal below has deleted.
using SieRemovalDeleted = void (*)(const char* dn);

// Takes the server instance entry at `sieDN` out of the topology and keeps
// its neighbours: the SIE goes with everything below it; the installed
// product entry at `isieDN` that lists it goes only when nothing else is
// left below it, then each ancestor that this leaves empty (as
// setupRemoveISIE walks them); otherwise `sieDN` is taken out of the
// product entry's uniquemember values and nothing else of it changes.
// 0, or the code of the first step that failed (nothing after it is tried).
// `deleted`, when given, hears of each entry deleted after the SIE subtree.
[[nodiscard]] int setupRemoveOwnSIE(Ldap* ldap, const char* sieDN, const char* isieDN,
                                    SieRemovalDeleted deleted = nullptr);

// The product entry's step of setupRemoveOwnSIE alone, for an SIE that is
// gone already: 0, or the code of the deletion or modification that failed.
[[nodiscard]] int setupReleaseISIE(Ldap* ldap, const char* isieDN, const char* sieDN,
                                   SieRemovalDeleted deleted = nullptr);

// Deletes the entry at `dn` when nothing is below it, then each parent left
// so, never the configuration root; stops at the first that still holds
// entries or cannot be read or deleted. The number of entries deleted.
int setupDropEmptied(Ldap* ldap, const char* dn, SieRemovalDeleted deleted = nullptr);

[[nodiscard]] int removeSIE(Ldap* ldap, const char* sieDN, int withISIE);
[[nodiscard]] int removeISIE(Ldap* ldap, const char* isieDN);

#endif
