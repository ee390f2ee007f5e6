/*
 * Splits form data such as "a=1&b=2" into fields and decodes their names and values. Both
 * functions walk the data through eachField(), whose visitor decides whether to go on:
 * parseFormData() collects every field, findFormVar() stops at its first match.
 */
#include "setup/text/FormData.h"

#include "setup/text/HexDecode.h"

namespace {

// Calls visit(name, value) with the raw text of each non-empty
// field until it returns false.
template <typename Visit>
void eachField(std::string_view data, Visit visit) {
    // The last field sets `start` to size() + 1, which ends the loop.
    for (size_t start = 0; start <= data.size();) {
        size_t end = data.find('&', start);
        if (end == std::string_view::npos)
            end = data.size();
        std::string_view field = data.substr(start, end - start);
        start = end + 1;
        if (field.empty())
            continue;
        size_t eq = field.find('=');
        // Split at the first "=": "a=b=c" gives "a" and "b=c". Without one, the whole field is the
        // name and the value is empty.
        std::string_view value = eq == std::string_view::npos ? std::string_view() : field.substr(eq + 1);
        if (!visit(field.substr(0, eq), value))
            return;
    }
}

}  // namespace

FormVars parseFormData(std::string_view data) {
    FormVars vars;
    eachField(data, [&](std::string_view name, std::string_view value) {
        vars.emplace_back(formDecoded(name), formDecoded(value));
        return true;
    });
    return vars;
}

bool findFormVar(std::string_view data, std::string_view name, std::string& value) {
    value.clear();
    bool found = false;
    eachField(data, [&](std::string_view n, std::string_view v) {
        // Compared after decoding, so an encoded name matches its plain form.
        if (formDecoded(n) != name)
            return true;
        value = formDecoded(v);
        found = true;
        return false;
    });
    return found;
}
