/*
 * Holds the single definitions behind the header's extern directory names.
 */
#include "setup/base/DirectoryNames.h"

const char* LDAP_PATHSEP = ", ";
const char* OBJECT_CLASS_FILTER = "(objectclass=*)";
const char* DEFAULT_ROOT_DN = "o=QuorvaneRoot";
