// Pid file bytes: only digits, at most one trailing line break and a value
// from 2 to the pid limit give a pid, and then exactly the value written.
// The removal's check before the stop and the stop itself both read pid
// files with this parser.
#include "setup/util/PidFile.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {
long limit() {
    static long value = [] {
        long v = 4194304;
        if (FILE* f = fopen("/proc/sys/kernel/pid_max", "r")) {
            if (fscanf(f, "%ld", &v) != 1)
                v = 4194304;
            fclose(f);
        }
        return v;
    }();
    return value;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    long pid = parsePidText(text.data(), text.size());
    std::string digits = !text.empty() && text.back() == '\n' ? text.substr(0, text.size() - 1) : text;
    bool allDigits =
        !digits.empty() && digits.size() <= 10 && digits.find_first_not_of("0123456789") == std::string::npos;
    long long value = allDigits ? std::stoll(digits) : -1;
    bool valid = allDigits && value >= 2 && value <= limit();
    if (valid != (pid > 0))
        abort();
    if (valid && pid != value)
        abort();
    return 0;
}
