// Attribute type and object class descriptions read by their grammar
// (RFC 4512): "( numericoid KEYWORD value ... )", where a value is a word, a
// quoted string or a parenthesised list of them. A quoted string is one
// value whatever it holds, so a keyword inside a DESC is no keyword.
#ifndef SETUP_SCHEMA_SCHEMAGRAMMAR_H
#define SETUP_SCHEMA_SCHEMAGRAMMAR_H

#include <optional>
#include <string>
#include <vector>

struct SchemaTerm {
    std::string keyword;              // as written, e.g. "NAME", "X-ORIGIN"
    std::vector<std::string> values;  // quotes removed; a list's items in order; none for a flag
};

// The terms of `description` after its OID, in order; none when it is not
// a description: no opening "(", an unterminated quoted string or list, no
// closing ")", or text after it.
std::optional<std::vector<SchemaTerm>> schemaTerms(const char* description);

// The values of the first term named `keyword` (compared without regard to
// case), or null.
const std::vector<std::string>* schemaValues(const std::vector<SchemaTerm>& terms, const char* keyword);

#endif
