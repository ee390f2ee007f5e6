// Schema descriptions read by their grammar: any text is read or refused
// without harm, and the name taken is the first NAME value at the top level,
// also when the same text is given again with a leading DESC holding a
// decoy NAME.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <string>

#include "setup/schema/LdapSchema.h"
#include "setup/schema/SchemaGrammar.h"

namespace {

bool isFlag(const std::string& word) {
    for (const char* f : {"OBSOLETE", "SINGLE-VALUE", "COLLECTIVE", "NO-USER-MODIFICATION", "ABSTRACT", "STRUCTURAL",
                          "AUXILIARY"})
        if (strcasecmp(word.c_str(), f) == 0)
            return true;
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    text = text.c_str();  // the descriptions are C strings
    std::optional<std::vector<SchemaTerm>> terms = schemaTerms(text.c_str());
    LdapSchema schema(nullptr);
    char* name = schema.getSchemaName(&text[0]);
    const std::vector<std::string>* names = terms ? schemaValues(*terms, "NAME") : nullptr;
    bool expected = names && !names->empty();
    if (expected != (name != nullptr) || (name && names->front() != name))
        abort();
    (void)schema.isStandardSchema(text.c_str());
    // the same terms written out again after a DESC that says NAME: the
    // name does not change
    if (terms) {
        std::string decoy = "( 1.1 DESC 'x NAME decoy y'";
        for (const SchemaTerm& t : *terms) {
            decoy += " " + t.keyword;
            if (t.values.size() == 1)
                decoy += " '" + t.values[0] + "'";
            else if (t.values.empty() && !isFlag(t.keyword))
                decoy += " ( )";
            else if (!t.values.empty()) {
                decoy += " (";
                for (const std::string& v : t.values)
                    decoy += " '" + v + "'";
                decoy += " )";
            }
        }
        decoy += " )";
        {
            char* again = schema.getSchemaName(&decoy[0]);
            if ((again == nullptr) != (name == nullptr) || (again && std::strcmp(again, name) != 0))
                abort();
            std::free(again);
        }
    }
    std::free(name);
    return 0;
}
