// Names of the configuration directory's tree and of the setup keys.
//
// Each constant is a pointer to its text; callers read the pointer at each use,
// so an embedding program may point one elsewhere before calling the library.
#ifndef QV_SETUP_TOPOLOGY_TOPOLOGYCONSTANTS_H
#define QV_SETUP_TOPOLOGY_TOPOLOGYCONSTANTS_H

// Directory names, object classes and filters.
extern const char* LDAP_PATHSEP;
extern const char* OBJECT_CLASS_FILTER;
extern const char* GROUP_OBJECT_CLASS;
extern const char* DEFAULT_ROOT;
extern const char* DEFAULT_ROOT_DN;
extern const char* DEFAULT_ROOT_OBJECT;
extern const char* DEFAULT_TQ_CONTAINER;
extern const char* DEFAULT_TQ_CONTAINER_RDN;
extern const char* DEFAULT_TQ_CONTAINER_DN;
extern const char* DEFAULT_TQ_CONTAINER_GRP_RDN;
extern const char* DEFAULT_TQ_CONTAINER_FILTER;
extern const char* DEFAULT_TQ_CONTAINER_OBJECT;
extern const char* DEFAULT_ADMIN_GROUP;
extern const char* DEFAULT_ADMIN_GROUP_RDN;
extern const char* DEFAULT_ADMIN_GROUP_OBJECT;
extern const char* DEFAULT_GLOBAL_PREFS;
extern const char* DEFAULT_GLOBAL_PREFS_RDN;
extern const char* DEFAULT_GLOBAL_PREFS_OBJECT;
extern const char* DEFAULT_GLOBAL_PREFS_FILTER;
extern const char* DEFAULT_COMMON_PREFS;
extern const char* DEFAULT_COMMON_PREFS_RDN;
extern const char* DEFAULT_COMMON_PREFS_OBJECT;
extern const char* DEFAULT_COMMON_PREFS_FILTER;
extern const char* DEFAULT_ADMIN_SEARCH_DN;
extern const char* DEFAULT_USER_DIRINFO;
extern const char* DEFAULT_USER_DIRINFO_RDN;
extern const char* DEFAULT_USER_DIRINFO_OBJECT;

// Access-control items. Those holding "%s" are filled with one DN by sprintf
// before they are written.
extern const char* DEFAULT_ROOT_ACI_1;
extern const char* DEFAULT_ROOT_ACI_2;
extern const char* DEFAULT_ROOT_ACI_3;
extern const char* DEFAULT_TQ_CONTAINER_ACI;
extern const char* DEFAULT_GLOBAL_PREFS_ACI;
extern const char* DEFAULT_HOST_PREFS_ACI;
extern const char* DEFAULT_HOST_ACI;
extern const char* DEFAULT_ADMINGRP_ACI;
extern const char* DEFAULT_ADMINGRP4_ACI;
extern const char* DEFAULT_PRODUCT_ACI;
extern const char* DEFAULT_SIE_ACI_1;
extern const char* DEFAULT_SIE_ACI_2;
extern const char* DEFAULT_SIE_CONFIG_ACI;

// Installation defaults.
extern const char* DEFAULT_LDAPSWITCH;
extern const char* DEFAULT_ADMINUSER;
extern const char* DEFAULT_TQUSERCONF;
extern const char* DEFAULT_ADMINCONF;
extern const char* DEFAULT_TQUSER;
extern const char* DEFAULT_TQGROUP;
extern const char* DEFAULT_SROOT;
extern const char* DEFAULT_CLIENTROOT;
extern const char* DEFAULT_INSTALL_TYPE;
extern const char* DEFAULT_SOURCE;

// Answer-file keys.
extern const char* SERVER_LIST;
extern const char* SERVER_SRC;
extern const char* SERVER_ROOT;
extern const char* MACHINE_NAME;
extern const char* DS_ADMIN_DOMAIN;
extern const char* CONFIG_DS_HOST;
extern const char* CONFIG_DS_PORT;
extern const char* CONFIG_DS_SUFFIX;
extern const char* TQ_USER_ID;
extern const char* TQ_GROUP;
extern const char* CONFIG_LDAP_URL;
extern const char* MC_ADMIN_ID;
extern const char* MC_ADMIN_PWD;
extern const char* UG_LDAP_URL;
extern const char* UG_ADMIN_ID;
extern const char* UG_ADMIN_PWD;

// Package-information keys.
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

// File names and suffixes.
extern const char* INF_SUFFIX;
extern const char* LOG_SUFFIX;
extern const char* TESSAVINE_INF;
extern const char* INSTALL_INF;
extern const char* UNINSTALL_INF;
extern const char* SETUP_DIR;
extern const char* INSTALL_LOG;

// Setup-log levels, with their short names.
extern const char* SETUP_LOG_FATAL;
extern const char* SETUP_LOG_START;
extern const char* SETUP_LOG_SUCCESS;
extern const char* SETUP_LOG_WARN;
extern const char* SETUP_LOG_INFO;
extern const char* FATAL;
extern const char* START;
extern const char* SUCCESS;
extern const char* WARN;
extern const char* INFO;

#endif
