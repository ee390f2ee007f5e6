/*
 * Holds the texts from which the setup builds DNs, search filters, access-control items and file
 * names, besides its key names and default settings. The pointers are constant-initialised, so
 * static initialisers elsewhere can already read them. Texts that contain one another are written
 * out separately: pointing DEFAULT_ROOT elsewhere leaves DEFAULT_ROOT_DN, the container DN and the
 * access-control items on the old name, so related constants have to change together. Patterns
 * with %s are completed by topology_text::fill.
 */
#include "setup/topology/TopologyConstants.h"

// Goes between RDNs wherever a DN is put together. A server may return the same DN without the
// blank, so DNs read back are compared with topology_text::sameDN, not as plain text.
const char* LDAP_PATHSEP = ", ";
// Matches any entry, since each has an object class. The removals search one level with it to
// learn whether an entry has children; a narrower filter could make a parent that still holds
// entries look empty.
const char* OBJECT_CLASS_FILTER = "(objectclass=*)";
// The class goes with the uniquemember links between the levels, and lets a host, server group,
// product or instance entry serve as the group in a groupdn rule below.
const char* GROUP_OBJECT_CLASS = "groupOfUniqueNames";
const char* DEFAULT_ROOT = "QuorvaneRoot";
// The upward walks of the removals stop where the joined DN equals this text, ignoring case only.
// A root of several RDNs would therefore need LDAP_PATHSEP between them, or the walk would not
// recognise it.
const char* DEFAULT_ROOT_DN = "o=QuorvaneRoot";
const char* DEFAULT_ROOT_OBJECT = "Organization";
const char* DEFAULT_TQ_CONTAINER = "QuorvaneServers";
const char* DEFAULT_TQ_CONTAINER_RDN = "ou=QuorvaneServers";
const char* DEFAULT_TQ_CONTAINER_DN = "ou=QuorvaneServers, o=QuorvaneRoot";
const char* DEFAULT_TQ_CONTAINER_GRP_RDN = "cn=QuorvaneServers";
const char* DEFAULT_TQ_CONTAINER_FILTER = "(&(objectclass=organizationalUnit)(ou=QuorvaneServers))";
const char* DEFAULT_TQ_CONTAINER_OBJECT = "organizationalUnit";
// Base of the server group names: when cn=Server Group is taken below a host, placeGroup tries
// Server Group (2), then Server Group (3), until a name is free.
const char* DEFAULT_ADMIN_GROUP = "Server Group";
const char* DEFAULT_ADMIN_GROUP_RDN = "cn=Server Group";
const char* DEFAULT_ADMIN_GROUP_OBJECT = "qvAdminGroup";
const char* DEFAULT_GLOBAL_PREFS = "Global Preferences";
const char* DEFAULT_GLOBAL_PREFS_RDN = "ou=Global Preferences";
const char* DEFAULT_GLOBAL_PREFS_OBJECT = "organizationalUnit";
const char* DEFAULT_GLOBAL_PREFS_FILTER = "(&(objectclass=organizationalUnit)(ou=Global Preferences))";
const char* DEFAULT_COMMON_PREFS = "Common";
const char* DEFAULT_COMMON_PREFS_RDN = "cn=Common";
const char* DEFAULT_COMMON_PREFS_OBJECT = "qvGlobalParameters";
const char* DEFAULT_COMMON_PREFS_FILTER = "(&(objectclass=qvGlobalParameters)(cn=Common))";
const char* DEFAULT_ADMIN_SEARCH_DN = "ou=TopologyManagement, o=QuorvaneRoot";
const char* DEFAULT_USER_DIRINFO = "UserDirectory";
const char* DEFAULT_USER_DIRINFO_RDN = "cn=UserDirectory";
const char* DEFAULT_USER_DIRINFO_OBJECT = "qvDirectoryInfo";

// An item is target, name, rule and bind value; the pieces keep their blanks
// exactly, since the server stores the text as it is given.
#define QV_ACI(target, name, rule, value) \
  target "(version 3.0; acl \"" name "\"; " rule "\"" value "\";)"

const char* DEFAULT_ROOT_ACI_1 =
    QV_ACI("(targetattr=*)(targetfilter=(o=QuorvaneRoot))", "Enable access by known users",
           "allow (read,search) userdn=", "ldap:///all");
const char* DEFAULT_ROOT_ACI_2 =
    QV_ACI("(targetattr=*)", "Configuration Administrator access rights", "allow (all) groupdn = ",
           "ldap:///cn=Configuration Administrators,%s");
const char* DEFAULT_ROOT_ACI_3 =
    QV_ACI("(targetattr=*)", "Group expansion for access delegation",
           "allow (read,search,compare) groupdnattr = ", "ldap:///o=QuorvaneRoot?uniquemember?sub");
// Filled with the domain's ou value, not a DN: example.com gives (targetfilter=(ou=example.com)).
// An item also covers the entries below its own, and the filter keeps anonymous reading to those
// with that ou.
const char* DEFAULT_TQ_CONTAINER_ACI =
    QV_ACI("(targetattr=*)(targetfilter=(ou=%s))", "Enable anonymous access",
           "allow(read,search) userdn=", "ldap:///anyone");
const char* DEFAULT_GLOBAL_PREFS_ACI =
    QV_ACI("(targetattr=*)", "Enable anonymous access", "allow(read,search) userdn=", "ldap:///anyone");
const char* DEFAULT_HOST_PREFS_ACI =
    QV_ACI("(targetattr=*)", "Enable anonymous access", "allow(read,search) userdn=", "ldap:///anyone");
// Filled with the host's DN, so the host entry is itself the group whose members may read. The
// filter picks entries that have qvHardwarePlatform, which placeHost sets; attribute names ignore
// case.
const char* DEFAULT_HOST_ACI =
    QV_ACI("(targetattr= *)(targetfilter=(qvhardwarePlatform=*))", "Enable delegated access",
           "allow (read, search, compare) groupdn=", "ldap:///%s");
const char* DEFAULT_ADMINGRP_ACI =
    QV_ACI("(targetattr=*)(targetfilter=(qvconfigRoot=*))", "Enable delegated access",
           "allow (read,search, compare) groupdn=", "ldap:///%s");
// Unlike its neighbours this names one user, not a group: the administration server's SIE DN,
// which can then read everything below the server group.
const char* DEFAULT_ADMINGRP4_ACI =
    QV_ACI("(targetattr=*)", "Enable delegated access", "allow (read,search,compare) userdn=",
           "ldap:///%s");
const char* DEFAULT_PRODUCT_ACI =
    QV_ACI("(targetattr=*)(targetfilter=(qvNickName=*))", "Enable delegated access",
           "allow (read,search, compare) groupdn=", "ldap:///%s");
const char* DEFAULT_SIE_ACI_1 =
    QV_ACI("(targetattr=*)", "Enable delegated access", "allow (read, search, compare) groupdn=",
           "ldap:///%s");
// Grants write, but only to the listed attributes of server entries. It is filled with the SIE's
// own DN, and placeInstance lists the SIE and the administration server's SIE as members there, so
// these two gain the right.
const char* DEFAULT_SIE_ACI_2 =
    QV_ACI("(targetattr=\"uniquemember || serverProductName || administratorContactInfo || "
           "userpassword || description\")(targetfilter=(objectclass=quorvaneServer))",
           "Enable access delegation", "allow (write) groupdn=", "ldap:///%s");
const char* DEFAULT_SIE_CONFIG_ACI =
    QV_ACI("(targetattr=*)", "Enable Server configuration", "allow (all) groupdn=", "ldap:///%s");

#undef QV_ACI

// A relative path, like the other two configuration files here, so it must be joined to a
// directory before use; DEFAULT_SROOT is absolute.
const char* DEFAULT_LDAPSWITCH = "shared/config/dbswitch.conf";
const char* DEFAULT_ADMINUSER = "admin";
const char* DEFAULT_TQUSERCONF = "shared/config/tqusers.conf";
const char* DEFAULT_ADMINCONF = "admin-serv/config/qv-admin.conf";
const char* DEFAULT_TQUSER = "nobody";
const char* DEFAULT_TQGROUP = "nobody";
const char* DEFAULT_SROOT = "/usr/velmoro/servers";
const char* DEFAULT_CLIENTROOT = "/usr/velmoro/kdx";
const char* DEFAULT_INSTALL_TYPE = "2";
const char* DEFAULT_SOURCE = "/tmp/svr4download";

const char* SERVER_LIST = "Components";
const char* SERVER_SRC = "ServerSource";
const char* SERVER_ROOT = "ServerRoot";
const char* MACHINE_NAME = "FullMachineName";
const char* DS_ADMIN_DOMAIN = "AdminDomain";
const char* CONFIG_DS_HOST = "LDAPHost";
const char* CONFIG_DS_PORT = "LDAPPort";
const char* CONFIG_DS_SUFFIX = "BaseSuffix";
const char* TQ_USER_ID = "TessavineUserID";
const char* TQ_GROUP = "TessavineGroup";
const char* CONFIG_LDAP_URL = "ConfigDirectoryLdapURL";
const char* MC_ADMIN_ID = "ConfigDirectoryAdminID";
const char* MC_ADMIN_PWD = "ConfigDirectoryAdminPwd";
const char* UG_LDAP_URL = "UserDirectoryLdapURL";
const char* UG_ADMIN_ID = "UserDirectoryAdminID";
const char* UG_ADMIN_PWD = "UserDirectoryAdminPwd";

const char* PKG_NAME = "Name";
const char* PKG_ALIAS = "Alias";
const char* PKG_VENDOR = "Vendor";
const char* PKG_DESCRIPTION = "Description";
const char* PKG_CREATIONDATE = "CreationDate";
const char* PKG_VERSION = "Version";
const char* PKG_REVISION = "Revision";
const char* PKG_DEPENDENCIES = "Dependencies";
const char* PKG_COMPATIBLE = "Compatible";
// Same text as SERVER_LIST but a pointer of its own, so changing one key leaves the other as it
// was.
const char* PKG_COMPONENTS = "Components";
const char* PKG_NICKNAME = "NickName";
const char* PKG_BUILDNUMBER = "BuildNumber";
const char* PKG_SCHEMAVERSION = "LdapSchemaVersion";
const char* PKG_PREINSTALL = "PreInstall";
const char* PKG_POSTINSTALL = "PostInstall";
const char* PKG_PREUNINSTALL = "PreUnInstall";
const char* PKG_POSTUNINSTALL = "PostUnInstall";
const char* PKG_ARCHIVE = "Archive";
const char* PKG_DEFAULT_LANGUAGE = "DefaultAcceptLanguage";
const char* PKG_SECURITY = "Security";
const char* PKG_REMOVABLE = "Removable";
const char* PKG_APPLYTO = "ApplyTo";
const char* PKG_TYPE = "Type";
const char* PKG_KEEPFILES = "KeepFiles";
const char* PKG_KEEPDIRS = "KeepDirectories";
const char* PKG_BACKUPFILES = "BackupFiles";
const char* PKG_RESTOREFILES = "RestoreFiles";
const char* PKG_CHECKED = "Checked";
const char* PKG_MANDATORY = "Mandatory";
const char* PKG_USELDAP = "UseLDAP";
const char* PKG_VISIBLE = "Visible";
const char* PKG_PATCHES = "Patches";
const char* PKG_ISKDX = "IsKDX";
const char* PKG_FORCE_XPRESS = "ForceExpressInstall";
const char* PKG_USERDIR_AUTH = "UserDirectoryAuth";
const char* PKG_UPDATE_LDIF = "UpdateLdif";
const char* PKG_START_PROGRAM = "StartProgram";

// Both suffixes bring their dot, so they are appended to a bare name: setup and .inf give
// setup.inf.
const char* INF_SUFFIX = ".inf";
const char* LOG_SUFFIX = ".log";
const char* TESSAVINE_INF = "setup.inf";
const char* INSTALL_INF = "install.inf";
const char* UNINSTALL_INF = "uninstall.inf";
const char* SETUP_DIR = "setup";
const char* INSTALL_LOG = "setup.log";

const char* SETUP_LOG_FATAL = "Fatal";
const char* SETUP_LOG_START = "Start";
const char* SETUP_LOG_SUCCESS = "Success";
const char* SETUP_LOG_WARN = "Warning";
const char* SETUP_LOG_INFO = "Info";
// These five repeat the SETUP_LOG_ texts as separate pointers; compare levels by their text, not
// by address.
const char* FATAL = "Fatal";
const char* START = "Start";
const char* SUCCESS = "Success";
const char* WARN = "Warning";
const char* INFO = "Info";
