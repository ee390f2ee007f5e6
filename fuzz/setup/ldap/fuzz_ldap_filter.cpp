// Filter value escaping: the escaped text holds no filter syntax and decodes
// back to the input bytes, NUL included.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "setup/ldap/LdapFilter.h"
#include "setup/text/HexDecode.h"

namespace {
// The filter escape writes lower-case digits.
int lowerHexValue(char c) { return c >= 'A' && c <= 'F' ? -1 : hexDigitValue(c); }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string in(reinterpret_cast<const char*>(data), size);
    std::string out = ldapEscapeFilterValue(in.data(), in.size());
    std::string back;
    for (size_t i = 0; i < out.size(); ++i) {
        char c = out[i];
        if (c == '*' || c == '(' || c == ')' || c == '\0')
            abort();
        if (c == '\\') {
            if (i + 2 >= out.size())
                abort();
            int hi = lowerHexValue(out[i + 1]), lo = lowerHexValue(out[i + 2]);
            if (hi < 0 || lo < 0)
                abort();
            back += static_cast<char>(hi * 16 + lo);
            i += 2;
        } else {
            back += c;
        }
    }
    if (back != in)
        abort();
    return 0;
}
