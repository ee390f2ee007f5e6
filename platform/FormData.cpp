#include "platform/FormData.h"

namespace qvadm {

namespace {
int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}
}  // namespace

std::string decodeFormText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '+') {
            out.push_back(' ');
        } else if (c == '%' && i + 2 < text.size()) {
            int hi = hexValue(text[i + 1]);
            int lo = hexValue(text[i + 2]);
            if (hi < 0 || lo < 0) {
                out.push_back(c);
                continue;
            }
            out.push_back(static_cast<char>(hi * 16 + lo));
            i += 2;
        } else {
            out.push_back(c);
        }
    }
    return out;
}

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
        start = end + 1;
    }
    return vars;
}

}  // namespace qvadm
