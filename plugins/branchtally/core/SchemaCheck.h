// The settings checked against the server's schema before the instance
// counts: the counter attribute exists with INTEGER syntax, both classes
// exist, no name is empty. The schema comes as the subschema entry's
// attributeTypes and objectClasses values (RFC 4512 descriptions).
#ifndef PLUGINS_BRANCHTALLY_CORE_SCHEMACHECK_H
#define PLUGINS_BRANCHTALLY_CORE_SCHEMACHECK_H

#include "plugins/branchtally/core/Host.h"

#include <string>
#include <vector>

namespace branchtally::core {

// The INTEGER syntax (RFC 4517).
constexpr const char* kIntegerSyntax = "1.3.6.1.4.1.1466.115.121.1.27";

// What one description says, as far as the check needs it.
struct SchemaItem {
    std::string oid;
    std::vector<std::string> names;
    std::string syntax;  // without a length bound; empty when not given
    std::string sup;     // the first superior named; empty when none
    std::vector<std::string> sups;  // every superior named
};

// Reads one description; false when it is not one.
[[nodiscard]] bool parseSchemaItem(const std::string& description, SchemaItem* out);

// Empty when the settings fit the schema; else one line naming the setting
// and what is wrong ("counterAttribute=x: ...").
std::string checkSettings(const Settings& s, const std::vector<std::string>& attributeTypes,
                          const std::vector<std::string>& objectClasses);

// The names (and OIDs) of the class and of every class below it by SUP: an
// entry of any of them is an entry of the class, as the server's filters see it.
std::vector<std::string> classAndSubclasses(const std::string& name, const std::vector<std::string>& objectClasses);

// The same for the empty names alone (a host that checks the schema itself).
std::string checkSettingNames(const Settings& s);

}  // namespace branchtally::core

#endif
