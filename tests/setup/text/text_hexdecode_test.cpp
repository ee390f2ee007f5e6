/*
 * Checks the value of a single hex digit for all 256 bytes, then whole form strings that depend on
 * it.
 */
#include "setup/text/HexDecode.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(TextHexDecode, EveryByteAsADigit) {
    const std::string digits = "0123456789abcdef";
    for (int c = 0; c < 256; ++c) {
        char ch = static_cast<char>(c);
        // The expected value is the position in digits after folding A to F into lower case: 'B'
        // becomes 'b' at position 11. Bytes not found there must give -1.
        size_t lower = digits.find(static_cast<char>(c >= 'A' && c <= 'F' ? c - 'A' + 'a' : c));
        int want = (c != 0 && lower != std::string::npos) ? static_cast<int>(lower) : -1;
        EXPECT_EQ(want, hexDigitValue(ch)) << c;
    }
}

TEST(TextHexDecode, FormText) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"%0a", "\n"},
        {"%ab%AB%aB", "\xab\xab\xab"},
        {"%61%41", "aA"},
        {"%00x", std::string("\0x", 2)},
        {"a+b", "a b"},
        {"%zz%4", "%zz%4"},
        {"%g0%0g", "%g0%0g"},
        {"100%", "100%"},
        {"%%41", "%A"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.out, formDecoded(c.in)) << c.in;
}

}  // namespace
