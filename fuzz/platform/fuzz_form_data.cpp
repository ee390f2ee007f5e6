// Form data from a request: decoding must not fail, and the request's
// variables must be the decoded ones.
#include "setup/text/FormData.h"
#include "platform/standin.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    FormVars vars = parseFormData(text);
    for (const auto& nv : vars)
        if (nv.second.size() > text.size())
            abort();  // decoding never grows
    // The query-string path works on C text: up to the first NUL.
    std::string cText(text.c_str());
    ds_get_begin(cText.c_str());
    FormVars cVars = parseFormData(cText);
    // a name holding a decoded NUL cannot be asked for by C text
    if (!cVars.empty() && cVars.front().first.find('\0') == std::string::npos) {
        const std::string& name = cVars.front().first;
        const char* got = ds_get_cgi_var(name.c_str());
        if (!got)
            abort();
        // the first variable of that name wins
        if (qvadm_cgi_var_length(name.c_str()) != static_cast<long>(cVars.front().second.size()))
            abort();
        if (memcmp(got, cVars.front().second.data(), cVars.front().second.size()) != 0)
            abort();
    }
    return 0;
}
