/*
 * Holds default access control items for a directory server as string constants, joined from
 * adjacent literals at compile time. Each one pairs a target with a named rule granting rights to
 * a user or group given as an LDAP URL. Where a text contains %s, one string has to be formatted
 * in before the item is complete; the others are usable as they stand.
 */
#include "setup/topology/AccessControl.h"

// An item is target, name, rule and bind value; the pieces keep their blanks
// exactly, since the server stores the text as it is given.
#define QV_ACI(target, name, rule, value) target "(version 3.0; acl \"" name "\"; " rule "\"" value "\";)"

const char* DEFAULT_ROOT_ACI_1 = QV_ACI("(targetattr=*)(targetfilter=(o=QuorvaneRoot))", "Enable access by known users",
                                        "allow (read,search) userdn=", "ldap:///all");
// The %s follows the comma of a DN, so it takes the parent DN of the group, not a whole group DN.
const char* DEFAULT_ROOT_ACI_2 = QV_ACI("(targetattr=*)", "Configuration Administrator access rights",
                                        "allow (all) groupdn = ", "ldap:///cn=Configuration Administrators,%s");
const char* DEFAULT_ROOT_ACI_3 =
    QV_ACI("(targetattr=*)", "Group expansion for access delegation",
           "allow (read,search,compare) groupdnattr = ", "ldap:///o=QuorvaneRoot?uniquemember?sub");
// Here %s fills the target filter instead of the bind rule: "Prefs" gives (ou=Prefs).
const char* DEFAULT_TQ_CONTAINER_ACI = QV_ACI("(targetattr=*)(targetfilter=(ou=%s))", "Enable anonymous access",
                                              "allow(read,search) userdn=", "ldap:///anyone");
const char* DEFAULT_GLOBAL_PREFS_ACI =
    QV_ACI("(targetattr=*)", "Enable anonymous access", "allow(read,search) userdn=", "ldap:///anyone");
const char* DEFAULT_HOST_PREFS_ACI =
    QV_ACI("(targetattr=*)", "Enable anonymous access", "allow(read,search) userdn=", "ldap:///anyone");
const char* DEFAULT_HOST_ACI = QV_ACI("(targetattr= *)(targetfilter=(qvhardwarePlatform=*))", "Enable delegated access",
                                      "allow (read, search, compare) groupdn=", "ldap:///%s");
const char* DEFAULT_ADMINGRP_ACI = QV_ACI("(targetattr=*)(targetfilter=(qvconfigRoot=*))", "Enable delegated access",
                                          "allow (read,search, compare) groupdn=", "ldap:///%s");
// Uses userdn where its neighbours use groupdn, so the DN put in must name a user; a group's DN
// would not grant its members access.
const char* DEFAULT_ADMINGRP4_ACI =
    QV_ACI("(targetattr=*)", "Enable delegated access", "allow (read,search,compare) userdn=", "ldap:///%s");
const char* DEFAULT_PRODUCT_ACI = QV_ACI("(targetattr=*)(targetfilter=(qvNickName=*))", "Enable delegated access",
                                         "allow (read,search, compare) groupdn=", "ldap:///%s");
const char* DEFAULT_SIE_ACI_1 =
    QV_ACI("(targetattr=*)", "Enable delegated access", "allow (read, search, compare) groupdn=", "ldap:///%s");
// Grants write on just the five listed attributes, and only in entries that match the object class
// filter.
const char* DEFAULT_SIE_ACI_2 = QV_ACI("(targetattr=\"uniquemember || serverProductName || administratorContactInfo || "
                                       "userpassword || description\")(targetfilter=(objectclass=quorvaneServer))",
                                       "Enable access delegation", "allow (write) groupdn=", "ldap:///%s");
const char* DEFAULT_SIE_CONFIG_ACI =
    QV_ACI("(targetattr=*)", "Enable Server configuration", "allow (all) groupdn=", "ldap:///%s");

#undef QV_ACI
