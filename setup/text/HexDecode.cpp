/*
 * Turns hex digits and form-encoded text back into bytes in one pass, with -1 from the digit
 * lookup marking what is no escape.
 */
#include "setup/text/HexDecode.h"

int hexDigitValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::string formDecoded(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        // Both digits must lie inside the text: "%41" has i + 2 = 2 below size 3 and gives 'A',
        // while "%4" is kept.
        int hi = c == '%' && i + 2 < text.size() ? hexDigitValue(text[i + 1]) : -1;
        int lo = hi >= 0 ? hexDigitValue(text[i + 2]) : -1;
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
