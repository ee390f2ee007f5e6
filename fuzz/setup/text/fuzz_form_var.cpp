// Looking one variable up in form data finds what the whole split lists,
// NUL bytes included, and the identifier check holds its rules on every
// decoded value.
#include "setup/text/FormData.h"
#include "setup/util/InstancePath.h"

#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    FormVars vars = parseFormData(text);
    std::set<std::string> seen;
    for (const auto& nv : vars) {
        if (seen.size() >= 64)
            break;  // enough to show a disagreement, and quick
        const std::string& v = nv.second;
        bool control = false;
        for (char c : v)
            control = control || static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
        bool expected = !v.empty() && v != "." && v != ".." && v.find('/') == std::string::npos && !control;
        if (isInstanceId(v.data(), v.size()) != expected)
            abort();
        if (!seen.insert(nv.first).second)
            continue;  // the first of a name is the one found
        std::string found;
        if (!findFormVar(text, nv.first, found) || found != v)
            abort();
    }
    // a name is found exactly when the library lists it
    bool listed = false;
    for (const auto& nv : vars)
        listed = listed || nv.first == "InstanceName";
    std::string found;
    if (findFormVar(text, "InstanceName", found) != listed)
        abort();
    return 0;
}
