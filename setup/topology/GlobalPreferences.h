// The global preferences branch of an administration domain.
#ifndef SETUP_TOPOLOGY_GLOBALPREFERENCES_H
#define SETUP_TOPOLOGY_GLOBALPREFERENCES_H

class Ldap;

// Creates ou=Global Preferences below the domain (a name or a DN), or renews
// its aci and description when it is there. The write's code; 144 for a
// missing argument.
[[nodiscard]] int createGlobalPreferences(Ldap* ldap, const char* adminDomain);

#endif
