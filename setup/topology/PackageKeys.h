// Keys of a package's information file.
#ifndef SETUP_TOPOLOGY_PACKAGEKEYS_H
#define SETUP_TOPOLOGY_PACKAGEKEYS_H

// Gives code that handles package information one shared name per key, so that the key text is not
// spelled at each place of use. These are declarations without storage: a key that is used needs
// one definition, of the same type, in a single source file, or the program does not link. The
// characters are const but the pointers are not, so assigning to one would change the key for the
// whole program.
extern const char* PKG_NAME;
extern const char* PKG_ALIAS;
extern const char* PKG_VENDOR;
extern const char* PKG_DESCRIPTION;
extern const char* PKG_CREATIONDATE;
extern const char* PKG_VERSION;
extern const char* PKG_REVISION;
extern const char* PKG_DEPENDENCIES;
extern const char* PKG_COMPATIBLE;
extern const char* PKG_COMPONENTS;
extern const char* PKG_NICKNAME;
extern const char* PKG_BUILDNUMBER;
extern const char* PKG_SCHEMAVERSION;
extern const char* PKG_PREINSTALL;
extern const char* PKG_POSTINSTALL;
extern const char* PKG_PREUNINSTALL;
extern const char* PKG_POSTUNINSTALL;
extern const char* PKG_ARCHIVE;
extern const char* PKG_DEFAULT_LANGUAGE;
extern const char* PKG_SECURITY;
extern const char* PKG_REMOVABLE;
extern const char* PKG_APPLYTO;
extern const char* PKG_TYPE;
extern const char* PKG_KEEPFILES;
extern const char* PKG_KEEPDIRS;
extern const char* PKG_BACKUPFILES;
extern const char* PKG_RESTOREFILES;
extern const char* PKG_CHECKED;
extern const char* PKG_MANDATORY;
extern const char* PKG_USELDAP;
extern const char* PKG_VISIBLE;
extern const char* PKG_PATCHES;
extern const char* PKG_ISKDX;
extern const char* PKG_FORCE_XPRESS;
extern const char* PKG_USERDIR_AUTH;
extern const char* PKG_UPDATE_LDIF;
extern const char* PKG_START_PROGRAM;

#endif
