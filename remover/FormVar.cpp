#include "remover/FormVar.h"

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

std::string decoded(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        int hi = c == '%' && i + 2 < text.size() ? hexValue(text[i + 1]) : -1;
        int lo = hi >= 0 ? hexValue(text[i + 2]) : -1;
        if (c == '+') {
            out.push_back(' ');
        } else if (lo >= 0) {
            out.push_back(static_cast<char>(hi * 16 + lo));
            i += 2;
        } else {
            out.push_back(c);
        }
    }
    return out;
}

}  // namespace

bool findFormVar(std::string_view data, std::string_view name, std::string& value) {
    value.clear();
    for (size_t start = 0; start <= data.size();) {
        size_t end = data.find('&', start);
        if (end == std::string_view::npos)
            end = data.size();
        std::string_view field = data.substr(start, end - start);
        start = end + 1;
        if (field.empty())
            continue;
        size_t eq = field.find('=');
        if (decoded(field.substr(0, eq)) != name)
            continue;
        if (eq != std::string_view::npos)
            value = decoded(field.substr(eq + 1));
        return true;
    }
    return false;
}
