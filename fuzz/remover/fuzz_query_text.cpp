// An identifier written into QUERY_STRING must come back unchanged from the
// request's decoding; the URL port test must accept any text.
#include "setup/text/FormData.h"
#include "remover/QueryText.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    std::string value(text.c_str());  // environment texts end at NUL
    std::string query = "InstanceName=" + formEscape(value.c_str());
    FormVars vars = parseFormData(query);
    if (value.empty()) {
        if (vars.size() != 1 || !vars[0].second.empty())
            abort();
    } else if (vars.size() != 1 || vars[0].first != "InstanceName" || vars[0].second != value) {
        abort();
    }
    (void)urlNamesPort(value.c_str());
    return 0;
}
