// Plain functions that merge a schema definition file into a server's
// "cn=schema" entry.
#ifndef SETUP_SCHEMA_SCHEMAENTRIES_H
#define SETUP_SCHEMA_SCHEMAENTRIES_H

class Ldap;

// Definitions the server holds as its own (user defined) are replaced,
// others added. 144 for a null argument, 1 for an unreadable file, else the
// result of the last definition written.
[[nodiscard]] int insertSchemaEntries(Ldap* ldap, const char* path);
// Every definition is sent as an add; nothing is removed.
[[nodiscard]] int appendSchemaEntries(Ldap* ldap, const char* path);
// insertSchemaEntries on a connection of its own; a connection that cannot
// be opened gives its code.
[[nodiscard]] int setupInsertPluginSchemaEntries(const char* url, const char* user, const char* password,
                                                 const char* path);

#endif
