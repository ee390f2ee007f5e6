// The one call the ldap layer makes into a higher layer.
//
// A bind by a bare user id below the configuration root walks the
// administration domains and binds in each domain's user directory; reading
// that directory's record belongs to setup/topology (UserDirectoryLookup.cpp,
// beside setupGetGlobalUserDirectory). It is declared here, and only here, so
// that no include runs up: the archive holds both layers, and a program that
// binds by a bare user id links the lookup through this reference. A record
// that topology registered at start-up would not do: nothing would pull the
// registering object out of the static archive.
#ifndef SETUP_LDAP_DOMAINWALK_H
#define SETUP_LDAP_DOMAINWALK_H

class Ldap;

// setupGetGlobalUserDirectory of setup/topology/UserDirectoryLookup.h: the
// domain's record, its URL, bind DN and password, each released with free();
// 0 or the read's code.
[[nodiscard]] int getGlobalUserDirectory(Ldap* ldap, const char* adminDomain, char** url, char** bindDN,
                                         char** bindPwd);

#endif
