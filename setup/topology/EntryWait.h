// Waiting until the directory shows a write or a deletion.
//
// Some servers apply writes asynchronously; the topology operations check a few
// times before going on, and go on in either case.
#ifndef SETUP_TOPOLOGY_ENTRYWAIT_H
#define SETUP_TOPOLOGY_ENTRYWAIT_H

class Ldap;

// 1 once an entry exists at `dn` (holding `value` among the values of
// `attribute` when both are given), 0 when it still does not after the last
// check. A null connection or DN gives 1.
[[nodiscard]] int waitForEntry(Ldap* ldap, const char* dn, const char* attribute, const char* value);

// 1 once no entry exists at `dn`, 0 when one still does after the last check.
// A null DN gives 1.
[[nodiscard]] int waitForEntryRemoval(Ldap* ldap, const char* dn);

#endif
