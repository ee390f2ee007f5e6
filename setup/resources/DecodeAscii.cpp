#include "setup/resources/DecodeAscii.h"

#include "setup/text/HexDecode.h"

#include <cstdlib>
#include <cstring>

int unicode_to_UTF8(unsigned code, char* out) {
    int n;
    if (code < 0x80) {
        out[0] = static_cast<char>(code);
        n = 1;
    } else if (code <= 0x7FF) {
        // Two bytes carry 5 + 6 bits: 0xE9 becomes C3 A9.
        out[0] = static_cast<char>(0xC0 | (code >> 6));
        out[1] = static_cast<char>(0x80 | (code & 0x3F));
        n = 2;
    } else {
        // Three bytes carry 4 + 6 + 6 bits: 0x20AC becomes E2 82 AC. Higher bits are masked off,
        // hence the limit of 0xFFFF.
        out[0] = static_cast<char>(0xE0 | ((code >> 12) & 0x0F));
        out[1] = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (code & 0x3F));
        n = 3;
    }
    out[n] = '\0';
    return n;
}

char* decode_ascii(const char* text) {
    if (!text || !*text || !strchr(text, '\\'))
        return nullptr;
    size_t len = strlen(text);
    // No escape expands: six characters give at most three bytes.
    char* out = static_cast<char*>(malloc(len + 1));
    if (!out)
        return nullptr;
    size_t o = 0;
    for (size_t i = 0; i < len;) {
        if (text[i] != '\\') {
            out[o++] = text[i++];
            continue;
        }
        if (i + 1 == len)  // a trailing backslash writes nothing
            break;
        char next = text[i + 1];
        if (next == 'n' || next == 'r') {
            out[o++] = next == 'n' ? '\n' : '\r';
            i += 2;
            continue;
        }
        // Unknown escapes stay as written, backslash included. Both characters are consumed
        // together, so in \\n the second backslash does not start a new escape and the n stays a
        // letter.
        if (next != 'u') {
            out[o++] = '\\';
            out[o++] = next;
            i += 2;
            continue;
        }
        i += 2;
        unsigned code = 0;
        int digits = 0;
        while (digits < 4 && i < len && hexDigitValue(text[i]) >= 0) {
            code = code * 16 + static_cast<unsigned>(hexDigitValue(text[i]));
            ++digits;
            ++i;
        }
        if (digits < 4 && i == len)  // unfinished at the very end: nothing
            break;
        char utf8[4];
        int n = unicode_to_UTF8(code, utf8);
        memcpy(out + o, utf8, static_cast<size_t>(n));
        o += static_cast<size_t>(n);
        // The character that cut the escape short is copied as it is, even '\'.
        if (digits < 4)
            out[o++] = text[i++];
    }
    out[o] = '\0';
    return out;
}
