/*
 * Formats the current time in UTC for both names of the function, one forwarding to the other.
 */
#include "setup/base/Gmtime.h"

#include <ctime>

void setupGetGmtime(char* buffer, int size) {
    if (!buffer || size < 1)
        return;
    time_t now = time(nullptr);
    struct tm parts;
    // The text has 15 characters, so a size below 16 gives an empty one. strftime leaves the
    // buffer undefined when it fails, hence the explicit terminator.
    if (!gmtime_r(&now, &parts) || strftime(buffer, static_cast<size_t>(size), "%Y%m%d%H%M%SZ", &parts) == 0)
        buffer[0] = '\0';
}

void get_gmtime(char* buffer, int size) { setupGetGmtime(buffer, size); }
