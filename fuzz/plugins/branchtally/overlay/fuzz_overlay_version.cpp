// slapd's version banner as the load-time check reads it: the version found
// is a piece of the banner without blanks or parentheses, and the overlay
// loads exactly when that piece is the version it was built for.
#include "plugins/branchtally/overlay/VersionCheck.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string banner(reinterpret_cast<const char*>(data), size);
    std::string text = banner.c_str();  // slapd's banner is a C string
    std::string found = branchtally::overlay::runningVersion(text.c_str());
    if (found.find_first_of(" \t\n(") != std::string::npos || text.find(found) == std::string::npos)
        std::abort();
    const std::string built = "2.5.13+dfsg-5";
    bool loads = branchtally::overlay::versionMismatch(built, text.c_str()).empty();
    if (loads != (found == built))
        std::abort();
    return 0;
}
