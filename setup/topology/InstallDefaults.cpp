/*
 * Defines the values an installation starts from. The configuration files are relative paths,
 * while the roots and the source are absolute; the install type is text, not a number.
 */
#include "setup/topology/InstallDefaults.h"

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
