// Schema descriptions read by their grammar: any text is read or refused
// without harm, and the name taken is the first NAME value at the top level,
// also when the same text is given again with a leading DESC holding a
// decoy NAME.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "setup/schema/LdapSchema.h"
#include "setup/schema/SchemaGrammar.h"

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
    // the same terms after a DESC that says NAME: the name does not change
    if (terms) {
        size_t at = text.find('(') + 1;
        at = text.find_first_not_of(" \t\n\r", at);
        at = text.find_first_of(" \t\n\r()'", at);  // past the OID
        if (at != std::string::npos) {
            std::string decoy = "( 1.1 DESC 'x NAME decoy y' " + text.substr(at);
            char* again = schema.getSchemaName(&decoy[0]);
            if (schemaTerms(decoy.c_str()) && (again == nullptr) != (name == nullptr))
                abort();
            if (again && name && std::strcmp(again, name) != 0)
                abort();
            std::free(again);
        }
    }
    std::free(name);
    return 0;
}
