// Reading one attribute type or object class definition as a subschema entry
// lists it (RFC 4512): only what the settings check needs, its OID, names,
// superior and syntax. libldap's own reader leaks memory on malformed text,
// which a server may send; this one owns nothing it does not return.
#ifndef BRANCHTALLY_CHECK_SCHEMADEFINITION_H
#define BRANCHTALLY_CHECK_SCHEMADEFINITION_H

#include <string>
#include <string_view>
#include <vector>

namespace btcheck {

struct SchemaDefinition {
    std::string oid;
    std::vector<std::string> names;
    std::string superior;  // the first SUP, empty when none
    std::string syntax;    // without a {length}, empty when none
};

// False when the text is not a parenthesized definition that starts with an
// OID. Quoted OIDs and fields in any order are taken, as servers write them.
[[nodiscard]] bool parseSchemaDefinition(std::string_view text, SchemaDefinition* out);

}  // namespace btcheck

#endif
