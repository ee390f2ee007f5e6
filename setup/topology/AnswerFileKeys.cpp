/*
 * Defines the key texts under which answer-file settings are stored, from the component list and
 * server root to the addresses and logins of the configuration and user directories. A changed
 * text no longer matches answer files written with the old one.
 */
#include "setup/topology/AnswerFileKeys.h"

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
