// Base64 decoding of arbitrary text, and encoding round trips.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "setup/util/Base64.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Exactly sized copy, so a read past the terminator is caught.
    char* text = static_cast<char*>(malloc(size + 1));
    memcpy(text, data, size);
    text[size] = '\0';
    size_t len = strlen(text);
    size_t bound = 3 * ((len + 3) / 4);
    std::vector<unsigned char> out(bound + 1);
    int n = base64_decode(text, out.data());
    if (n > static_cast<int>(bound) || n < -1)
        abort();
    free(text);

    // Encoding any bytes decodes back to them; folding only adds "\n " breaks.
    int column = size ? static_cast<int>(data[0] % 100) - 1 : -1;
    std::vector<char> enc(4 * (size / 3 + 1) * 2 + 8);
    int m = base64_encode(data, enc.data(), static_cast<int>(size), column);
    if (m < 0 || static_cast<size_t>(m) != strlen(enc.data()))
        abort();
    std::vector<char> flat;
    for (int i = 0; i < m; ++i) {
        if (enc[i] == '\n') {
            if (column < 0 || enc[i + 1] != ' ')
                abort();
            ++i;
            continue;
        }
        flat.push_back(enc[i]);
    }
    flat.push_back('\0');
    std::vector<unsigned char> back(size + 3);
    int k = base64_decode(flat.data(), back.data());
    if (k != static_cast<int>(size) || (size && memcmp(back.data(), data, size) != 0))
        abort();
    return 0;
}
