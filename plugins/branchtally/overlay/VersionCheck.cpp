/*
 * Cuts the version out of slapd's banner and compares it, as exact text, with the one built
 * against. A banner that yields no version counts as a mismatch.
 */
#include "plugins/branchtally/overlay/VersionCheck.h"

#include <cstring>

namespace branchtally::overlay {

std::string runningVersion(const char* banner) {
    if (!banner)
        return std::string();
    static const char kMark[] = "slapd ";
    const char* at = std::strstr(banner, kMark);
    if (!at)
        return std::string();
    at += sizeof kMark - 1;
    // "slapd 2.5.13+dfsg-5 (Feb" gives "2.5.13+dfsg-5"; the bracket also ends a version with no
    // blank after it.
    size_t n = std::strcspn(at, " \t\n(");
    return std::string(at, n);
}

std::string versionMismatch(const std::string& builtFor, const char* banner) {
    std::string running = runningVersion(banner);
    if (!running.empty() && running == builtFor)
        return std::string();
    return "branchtally overlay: built for slapd " + builtFor + ", but this is slapd " +
           (running.empty() ? std::string("of an unknown version") : running) + "; not loaded";
}

}  // namespace branchtally::overlay
