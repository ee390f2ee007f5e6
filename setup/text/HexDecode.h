// Reading back bytes written as a mark and two hex digits: the other side of
// setup/text/HexEscape.h.
#ifndef SETUP_TEXT_HEXDECODE_H
#define SETUP_TEXT_HEXDECODE_H

#include <string>
#include <string_view>

// The value of one hex digit (either case), or -1.
[[nodiscard]] int hexDigitValue(char c);

// application/x-www-form-urlencoded text decoded: "+" to a blank and %XX to
// its byte; an incomplete or non-hex escape stays as written. Decoded bytes
// may include NUL.
std::string formDecoded(std::string_view text);

#endif
