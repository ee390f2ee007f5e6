// Schema definition files of any content: every definition must come back
// inside its buffer, and the file must be read to its end.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "setup/schema/LdapSchema.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The parser reports malformed lines on standard output.
    if (!std::freopen("/dev/null", "w", stdout))
        std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
    if (size == 0)
        return 0;
    FILE* f = fmemopen(const_cast<unsigned char*>(data), size, "r");
    if (!f)
        return 0;
    LdapSchema schema(nullptr);
    schema.attachInput(f);
    char type[LdapSchema::TYPE_SIZE] = "";
    char name[LdapSchema::NAME_SIZE] = "";
    char value[LdapSchema::VALUE_SIZE] = "";
    // Each call consumes at least one line, so the loop ends.
    while (schema.nextEntry(type, name, value)) {
        if (std::strlen(type) >= sizeof type || std::strlen(name) >= sizeof name || std::strlen(value) >= sizeof value)
            std::abort();
        if (value[0] && value[0] != '(')
            std::abort();
    }
    return 0;
}
