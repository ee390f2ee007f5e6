// Schema definition files and their merge into the server's "cn=schema" entry.
//
// A definition file holds one attribute type per line ("attribute name
// [alias...] oid syntax [single]") and object class blocks ("objectclass
// name", then keyword/value words up to a blank line). nextEntry turns each
// definition into the description text the schema entry stores for it.
#ifndef SETUP_SCHEMA_LDAPSCHEMA_H
#define SETUP_SCHEMA_LDAPSCHEMA_H

#include <cstdio>

#include <ldap.h>

#include "setup/text/NVPair.h"
#include "setup/text/QVString.h"  // Bool

class Ldap;
class LdapEntry;

// Syntax names of definition files and their OIDs, ended by a null pair.
extern const char* const SyntaxToOID[][2];

class LdapSchema {
public:
    // Sizes of the buffers nextEntry reads and writes. A file line keeps at
    // most LINE_SIZE - 2 characters; the rest of a longer line is dropped.
    static constexpr int LINE_SIZE = 1024;
    static constexpr int TYPE_SIZE = 100;
    static constexpr int NAME_SIZE = 100;
    static constexpr int VALUE_SIZE = 2000;

    explicit LdapSchema(Ldap* ldap);
    ~LdapSchema();
    LdapSchema(const LdapSchema&) = delete;
    LdapSchema& operator=(const LdapSchema&) = delete;

    // Reading definition files. `type` must hold TYPE_SIZE bytes, `name`
    // NAME_SIZE and `value` VALUE_SIZE. Returns 0 at the end of the file or
    // on a malformed attribute line; 1 otherwise, with `value` empty when
    // the text read was no definition or did not fit the buffers.
    Bool nextEntry(char* type, char* name, char* value);
    // Writes the description of the fields into `value` (VALUE_SIZE bytes;
    // left empty when the text would not fit). 0 for an unknown type.
    Bool formValue(char* type, NVPair* fields, char* value);
    const char* getValue(char* type, char* name);
    // These need no object; callable either way.
    static const char* syntaxToOID(const char* syntax);
    static Bool isBlank(const char* text);
    static void stripBlank(char* text, Bool both);

    // The definition file nextEntry reads; insertSchemaFile opens and closes
    // it. attachInput takes over an open stream.
    Bool openInput(const char* path);
    void attachInput(FILE* stream);
    void closeInput();

    // Against the server.
    char* getSchemaName(char* description);
    [[nodiscard]] int retrieve();
    Bool isStandardSchema(const char* description);
    [[nodiscard]] int domodify(LDAPMod** modifications);
    [[nodiscard]] int updateEntryValue(char* type, char* name, char* value, int replace);
    [[nodiscard]] int insertSchemaFile(const char* path, int replace);

private:
    Bool readLine(char* line);
    Bool nextAttribute(const char* line, char* copy, char* type, char* name, char* value);
    Bool nextObjectClass(char* line, char* copy, char* type, char* name, char* value);

    Ldap* ldap_;             // not owned
    LdapEntry* entry_;       // the server's schema entry, owned
    NVPair objectClasses_;   // class name -> server description
    NVPair attributeTypes_;  // attribute name -> server description
    FILE* input_;            // the definition file being read
};

#endif
