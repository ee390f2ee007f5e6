/*
 * Turns the text of a pid into a number, taking plain digits only, and holds it against the
 * running kernel's own limit.
 */
#include "remover/PidText.h"

#include <cstdio>

namespace {

long pidLimit() {
    long limit = 4194304;  // the kernel's ceiling
    if (FILE* f = fopen("/proc/sys/kernel/pid_max", "r")) {
        long v = 0;
        if (fscanf(f, "%ld", &v) == 1 && v > 1)
            limit = v;
        fclose(f);
    }
    return limit;
}

}  // namespace

long parsePidText(const char* text, size_t length) {
    if (!text)
        return -1;
    // One final newline is allowed: "123\n" gives 123, but "\n" alone is refused.
    size_t n = length;
    if (n > 0 && text[n - 1] == '\n')
        --n;
    if (n == 0 || n > 10)
        return -1;
    long v = 0;
    for (size_t i = 0; i < n; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return -1;
        v = v * 10 + (text[i] - '0');
    }
    return v >= 2 && v <= pidLimit() ? v : -1;
}
