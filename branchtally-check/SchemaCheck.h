// Checks the three settings against the server's own schema before anything
// is read or written: a misspelt name would otherwise count nothing, and
// --fix would write that nothing over the true counts.
#ifndef BRANCHTALLY_CHECK_SCHEMACHECK_H
#define BRANCHTALLY_CHECK_SCHEMACHECK_H

#include "branchtally-check/Settings.h"

#include <ldap.h>

#include <string>
#include <vector>

namespace btcheck {

enum class SchemaVerdict {
    Fits,        // every setting names what it must
    Misfit,      // a setting does not: *error names it
    Unreadable,  // the schema could not be read: *error says why
};

// The definitions that matter, as the subschema entry lists them.
struct SchemaText {
    std::vector<std::string> attributeTypes;
    std::vector<std::string> objectClasses;
};

// Judges the settings against the definitions: counterAttribute is an
// attribute type (by name or OID) of INTEGER syntax, its own or inherited;
// counterObjectClass is an object class (by name or OID); requiredObjectClass
// is an object class named by one of its names, as entries carry it. When
// they fit, *attributeName is the counter attribute's first name (its OID
// when it has none): servers return values under that name, whatever alias
// or OID the setting used.
[[nodiscard]] SchemaVerdict judgeSettings(const SchemaText& schema, const Settings& settings,
                                          std::string* attributeName, std::string* error);

// Reads the subschema entry that governs `base` (its subschemaSubentry, else
// the root DSE's) and judges the settings against it.
[[nodiscard]] SchemaVerdict checkSettingsWithServer(LDAP* ld, const std::string& base, const Settings& settings,
                                                    int timeoutSeconds, std::string* attributeName, std::string* error);

}  // namespace btcheck

#endif
