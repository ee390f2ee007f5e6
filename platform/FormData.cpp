/*
 * Cuts form data at each "&" and at a field's first "=", and decodes the parts only afterwards, so
 * an escaped %26 or %3D stays inside its name or value.
 */
#include "platform/FormData.h"

#include "setup/text/HexDecode.h"

namespace qvadm {

std::string decodeFormText(std::string_view text) { return formDecoded(text); }

FormVars parseFormData(std::string_view data) {
    FormVars vars;
    size_t start = 0;
    while (start <= data.size()) {
        size_t end = data.find('&', start);
        if (end == std::string_view::npos)
            end = data.size();
        std::string_view field = data.substr(start, end - start);
        if (!field.empty()) {
            size_t eq = field.find('=');
            if (eq == std::string_view::npos)
                vars.emplace_back(decodeFormText(field), std::string());
            else
                vars.emplace_back(decodeFormText(field.substr(0, eq)), decodeFormText(field.substr(eq + 1)));
        }
        // After the last field this is size() + 1, which ends the loop: 4 for "a=1".
        start = end + 1;
    }
    return vars;
}

}  // namespace qvadm
