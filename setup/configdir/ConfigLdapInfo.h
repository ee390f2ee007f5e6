// Where a server root's configuration directory lives, under which
// administrator it was set up and which administration domain it belongs
// to, as recorded in shared/config/ldap.conf, dbswitch.conf and ds.conf.
#ifndef SETUP_CONFIGDIR_CONFIGLDAPINFO_H
#define SETUP_CONFIGDIR_CONFIGLDAPINFO_H

// Each out-parameter that is not null receives a new text (release with
// setupFree) or null when the setting is not recorded.
void setupGetDefaultLdapInfo(const char* serverRoot, char** ldapURL, char** adminUser, char** adminDomain);
// Records each setting that is not null: the URL in dbswitch.conf, the
// administrator in ldap.conf, the domain in ds.conf. A setting whose line
// would not fit the line buffer (100 bytes) is not written.
void setupSetDefaultLdapInfo(const char* serverRoot, const char* ldapURL, const char* adminUser,
                             const char* adminDomain);

void getDefaultLdapInfo(const char* serverRoot, char** ldapURL, char** adminUser, char** adminDomain);

#endif
