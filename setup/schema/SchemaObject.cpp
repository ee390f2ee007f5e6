// The schema loader object: its connection, the server's definitions and the
// definition file it reads.
#include "setup/schema/LdapSchema.h"

#if __has_include("setup/ldap/LdapEntry.h")
#include "setup/ldap/LdapEntry.h"
#define QV_HAVE_LDAPENTRY 1
#endif

LdapSchema::LdapSchema(Ldap* ldap) : ldap_(ldap), entry_(nullptr), input_(nullptr) {
    objectClasses_.clear();
    attributeTypes_.clear();
}

LdapSchema::~LdapSchema() {
    closeInput();
    objectClasses_.clear();
    attributeTypes_.clear();
#ifdef QV_HAVE_LDAPENTRY
    delete entry_;
#endif
}
