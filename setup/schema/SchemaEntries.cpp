// Plain-function entry points of the schema loader.
#include "setup/schema/SchemaEntries.h"

#include "setup/ldap/LdapError.h"
#include "setup/ldap/LdapFunctions.h"
#include "setup/schema/LdapSchema.h"

int insertSchemaEntries(Ldap* ldap, const char* path) {
    if (!ldap || !path)
        return LDAP_SETUP_MISSING_ARGUMENT;
    // The loader lives for this one call, so its definition maps start empty and are filled from
    // this server alone.
    LdapSchema schema(ldap);
    return schema.insertSchemaFile(path, 1);
}

int appendSchemaEntries(Ldap* ldap, const char* path) {
    if (!ldap || !path)
        return LDAP_SETUP_MISSING_ARGUMENT;
    LdapSchema schema(ldap);
    return schema.insertSchemaFile(path, 0);
}

int setupInsertPluginSchemaEntries(const char* url, const char* user, const char* password, const char* path) {
    Ldap* connection = nullptr;
    int rc = createLdap(&connection, url, user, password, nullptr, nullptr);
    if (rc != 0)
        return rc;
    // A null path is noticed here, after the connection has been opened, and comes back as
    // LDAP_SETUP_MISSING_ARGUMENT; the connection is destroyed whatever the result.
    rc = insertSchemaEntries(connection, path);
    destroyLdap(connection);
    return rc;
}
