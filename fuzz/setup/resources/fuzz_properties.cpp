// Property-file loading: the line reader, line splitting, escapes and the key store.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "setup/resources/DecodeAscii.h"
#include "setup/resources/PropertyBundle.h"
#include "tests/support/ScratchDir.h"

namespace {

// Removed with its files when the fuzzer exits.
qvtest::ScratchDir gScratch("fuzz_properties");
const std::string& gDir = gScratch.path();

void writeFile(const std::string& path, const uint8_t* data, size_t size) {
    FILE* f = fopen(path.c_str(), "wb");
    if (!f)
        abort();
    fwrite(data, 1, size, f);
    fclose(f);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (gDir.empty())
        abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The input as a value: the decoded copy never grows.
    std::string text(reinterpret_cast<const char*>(data), size);
    if (char* decoded = decode_ascii(text.c_str())) {
        if (strlen(decoded) > strlen(text.c_str()))
            abort();
        free(decoded);
    }

    // The input as the default file and, split at its middle, a language file.
    size_t half = size / 2;
    writeFile(gDir + "/F.properties", data, half);
    writeFile(gDir + "/F_xx.properties", data + half, size - half);
    Bundle* b = PropertiesInit(gDir.c_str(), "F");
    if (!b)
        abort();
    // Look up a key taken from the input's first line, in every language state.
    std::string first = text.substr(0, text.find_first_of("=\n"));
    size_t lead = first.find_first_not_of(" \t");
    first = lead == std::string::npos ? "" : first.substr(lead);
    while (!first.empty() && (first.back() == ' ' || first.back() == '\t'))
        first.pop_back();
    for (const char* lang : {static_cast<const char*>(nullptr), "xx", "yy", "xx"}) {
        const char* v = PropertiesGetString(b, first.c_str(), lang);
        if (v)
            (void)strlen(v);
    }
    PropertiesDestroy(b);
    return 0;
}
