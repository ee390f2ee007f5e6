/*
 * Converts between bytes and Base64 text. The encoder turns each group of up to three bytes into
 * four characters and sends them through Writer, which alone decides where lines fold. The decoder
 * takes four characters at a time and does not undo folding: a newline or blank is outside the
 * alphabet, so folded text has to be joined before it is decoded.
 */
#include "setup/util/Base64.h"

#include <cstring>

namespace {

const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr int kFoldAfter = 76;

// Writes one output character, folding first when the line is full.
struct Writer {
    char* out;
    int column;  // -1: no folding
    int count = 0;

    void put(char ch) {
        if (column >= 0) {
            // Tested before the character is written, so a line begun at column 0 takes 77
            // characters and the 78th goes to the next line.
            if (column > kFoldAfter) {
                out[count++] = '\n';
                out[count++] = ' ';
                // Counts the leading blank and the character written just below.
                column = 2;
            } else {
                ++column;
            }
        }
        out[count++] = ch;
    }
};

// 0..63 for an alphabet character, 64 for "=", -1 for anything else.
int sextet(unsigned char ch) {
    if (ch == '=')
        return 64;
    // strchr would find the terminator of kAlphabet at index 64, the value that stands for "=".
    if (ch == 0)
        return -1;
    const char* p = strchr(kAlphabet, ch);
    return p ? static_cast<int>(p - kAlphabet) : -1;
}

}  // namespace

int base64_encode(const unsigned char* data, char* out, int length, int column) {
    if (!out)
        return 0;
    Writer w{out, column < 0 ? -1 : column};
    // Null data or a length of 0 or less skips the loop and yields an empty text.
    for (int i = 0; data && i < length; i += 3) {
        int left = length - i;
        // Missing bytes stay zero bits: the single byte 0x4D gives 0x4D0000, whose first two
        // sextets are 19 and 16, hence "TQ==".
        unsigned int bits = static_cast<unsigned int>(data[i]) << 16;
        if (left > 1)
            bits |= static_cast<unsigned int>(data[i + 1]) << 8;
        if (left > 2)
            bits |= data[i + 2];
        w.put(kAlphabet[(bits >> 18) & 63]);
        w.put(kAlphabet[(bits >> 12) & 63]);
        w.put(left > 1 ? kAlphabet[(bits >> 6) & 63] : '=');
        w.put(left > 2 ? kAlphabet[bits & 63] : '=');
    }
    out[w.count] = '\0';
    return w.count;
}

int base64_decode(const char* text, unsigned char* out) {
    if (!text || !out)
        return -1;
    size_t len = strlen(text);
    int written = 0;
    for (size_t pos = 0; pos < len; pos += 4) {
        size_t have = len - pos < 4 ? len - pos : 4;
        // Positions 2 and 3 start as padding, so an unpadded "TQ" decodes to the same single byte
        // as "TQ==".
        int v[4] = {0, 0, 64, 64};
        for (size_t k = 0; k < have; ++k) {
            int s = sextet(static_cast<unsigned char>(text[pos + k]));
            if (k < 3 && s < 0)
                return -1;
            v[k] = s < 0 ? 0 : s;  // the fourth character is taken as it comes
        }
        // A lone trailing character carries fewer than eight bits.
        if (have < 2)
            break;
        // The mask turns the padding value 64 into zero bits.
        unsigned int bits =
            static_cast<unsigned int>((v[0] & 63) << 18 | (v[1] & 63) << 12 | (v[2] & 63) << 6 | (v[3] & 63));
        out[written++] = static_cast<unsigned char>(bits >> 16);
        if (v[2] == 64)
            break;
        out[written++] = static_cast<unsigned char>(bits >> 8);
        if (v[3] == 64)
            break;
        out[written++] = static_cast<unsigned char>(bits);
    }
    return written;
}

int setupBase64_Encode(const unsigned char* data, char* out, int length, int column) {
    return base64_encode(data, out, length, column);
}

int setupBase64_decode(const char* text, unsigned char* out) { return base64_decode(text, out); }
