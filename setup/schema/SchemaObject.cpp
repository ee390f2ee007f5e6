// The schema loader object: its connection, the server's definitions and the
// definition file it reads.
#include "setup/schema/LdapSchema.h"

#include "setup/ldap/LdapEntry.h"

LdapSchema::LdapSchema(Ldap* ldap) : ldap_(ldap), entry_(nullptr), input_(nullptr) {
    objectClasses_.clear();
    attributeTypes_.clear();
}

LdapSchema::~LdapSchema() {
    closeInput();
    objectClasses_.clear();
    attributeTypes_.clear();
    delete entry_;
}
