// The core's readers of server texts: schema descriptions (the settings check
// at start) and DN texts (the lock order and the ancestor walk). Checks what
// must hold whatever the bytes: no crash, the DN pieces put back together
// give the DN, every ancestor contains the DN.
#include "plugins/branchtally/core/Dn.h"
#include "plugins/branchtally/core/SchemaCheck.h"

#include <cstdint>
#include <cstdlib>
#include <string>

using namespace branchtally::core;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    SchemaItem item;
    if (parseSchemaItem(text, &item) && item.oid.empty())
        std::abort();
    Settings s{"a", "b", "c"};
    (void)checkSettings(s, {text}, {text});

    std::vector<std::string> rdns = rdnsFromRoot(text);
    std::string joined;
    for (auto it = rdns.rbegin(); it != rdns.rend(); ++it)
        joined += (it == rdns.rbegin() ? "" : ",") + *it;
    if (joined != text)
        std::abort();
    for (const std::string& a : ancestorsOf(text))
        if (!isWithin(text, a) || treeOrder(a, text) >= 0)
            std::abort();
    return 0;
}
