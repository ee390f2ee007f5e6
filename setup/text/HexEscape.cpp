/*
 * Splits a byte into its high and low four bits to index a digit table.
 */
#include "setup/text/HexEscape.h"

void appendHexEscape(std::string& out, char mark, unsigned char c, HexDigits digits) {
    const char* hex = digits == HexDigits::Upper ? "0123456789ABCDEF" : "0123456789abcdef";
    out += mark;
    out += hex[c >> 4];
    out += hex[c & 15];
}
