/*
 * Makes text fit for display by copying it byte by byte and replacing the bytes that would act as
 * line control or as HTML markup.
 */
#include "setup/text/ShownText.h"

#include "setup/text/HexEscape.h"

std::string shown(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        // Plain char may be signed; unsigned, bytes from 0x80 up count as large values and pass
        // unchanged, so UTF-8 text survives.
        unsigned char c = static_cast<unsigned char>(ch);
        if (c >= 0x20 && c != 0x7f) {
            out += ch;
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else {
            out += '\\';
            appendHexEscape(out, 'x', c, HexDigits::Lower);
        }
    }
    return out;
}

std::string shown(const char* text) { return text ? shown(std::string(text)) : std::string("<undefined>"); }

std::string htmlEscaped(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        // One pass over the input never revisits its own output: "<" becomes "&lt;", not
        // "&amp;lt;".
        switch (ch) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += ch;
        }
    }
    return out;
}
