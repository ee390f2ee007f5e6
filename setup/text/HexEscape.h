// Bytes written as a mark and two hex digits: "\2a" in a search filter,
// "%2A" in a URL or a form value. The one place that spells hex digits.
#ifndef SETUP_TEXT_HEXESCAPE_H
#define SETUP_TEXT_HEXESCAPE_H

#include <cstddef>
#include <string>

enum class HexDigits { Lower, Upper };

// Appends `mark` and the two hex digits of `c`.
void appendHexEscape(std::string& out, char mark, unsigned char c, HexDigits digits);

// The `length` bytes at `text` with each byte for which `escaped(c)` is true
// written as `mark` and its two hex digits; the other bytes stay.
template <class Pick>
std::string hexEscape(const char* text, size_t length, char mark, HexDigits digits, Pick escaped) {
    std::string out;
    out.reserve(length);
    for (size_t i = 0; i < length; ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (escaped(c))
            appendHexEscape(out, mark, c, digits);
        else
            out += static_cast<char>(c);
    }
    return out;
}

#endif
