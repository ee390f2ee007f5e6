// Does a value, an entry or a modification name an object class. Class names
// compare as text ignoring case.
#ifndef PLUGINS_BRANCHTALLY_OBJECTCLASS_H
#define PLUGINS_BRANCHTALLY_OBJECTCLASS_H

#include "plugins/branchtally/slapi/ServerInterface.h"

namespace branchtally {

// True when the value's bytes are the class name.
bool isClassValue(const struct berval* bv, const char* objectClass);
// The request's first modification of objectclass, or null.
const LDAPMod* firstObjectClassMod(LDAPMod** mods);
// Does the modification's value list name the class? Values without bytes
// are skipped.
bool modListsClass(const LDAPMod* mod, const char* objectClass);

}  // namespace branchtally

#endif
