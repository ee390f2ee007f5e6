/*
 * Makes text fit for one output line by escaping control bytes; a null pointer becomes a fixed
 * word.
 */
#include "remover/ShownText.h"

std::string shown(const std::string& text) {
    static const char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        unsigned char c = static_cast<unsigned char>(ch);
        // Bytes from 0x80 up pass unchanged, which keeps UTF-8 text readable.
        if (c >= 0x20 && c != 0x7f) {
            out += ch;
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else {
            out += "\\x";
            // High half first: byte 0x1b is written as \x1b.
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

std::string shown(const char* text) { return text ? shown(std::string(text)) : std::string("<undefined>"); }
