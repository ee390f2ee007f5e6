/*
 * Walks the form data field by field and decodes each name before comparing it, so a variable
 * whose name was sent with escapes is found too.
 */
#include "remover/FormVar.h"

#include "setup/text/HexDecode.h"

bool findFormVar(std::string_view data, std::string_view name, std::string& value) {
    value.clear();
    // The "<=" lets a trailing "&" give one last empty field, which is skipped.
    for (size_t start = 0; start <= data.size();) {
        size_t end = data.find('&', start);
        if (end == std::string_view::npos)
            end = data.size();
        std::string_view field = data.substr(start, end - start);
        start = end + 1;
        if (field.empty())
            continue;
        size_t eq = field.find('=');
        if (formDecoded(field.substr(0, eq)) != name)
            continue;
        if (eq != std::string_view::npos)
            value = formDecoded(field.substr(eq + 1));
        return true;
    }
    return false;
}
