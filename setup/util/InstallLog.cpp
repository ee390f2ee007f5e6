/*
 * Appends time-stamped lines to log files, opening and closing the file around each message. The
 * constructor claims the static `_logFile`, and logMessage looks only at that path, so even an
 * object that is not valid itself writes to the open log. The plain functions go through
 * `_setupLog`, which setupSetLogFile has to create first; setupLog with a path needs neither.
 * Lines are built in fixed buffers and cut to fit.
 */
#include "setup/util/InstallLog.h"

#include "setup/base/LogLevels.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

char* InstallLog::_logFile = nullptr;
InstallLog* _setupLog = nullptr;

namespace {

// Writes the time stamp into `out` and returns its length.
size_t putTimeStamp(char* out, size_t size) {
    time_t now = time(nullptr);
    struct tm local;
    if (localtime_r(&now, &local) == nullptr) {
        out[0] = '\0';
        return 0;
    }
    return strftime(out, size, "[%y/%m/%d:%H:%M:%S] - ", &local);
}

// Formats one whole line, newline included, into `line`; a text that does not
// fit is cut so that the newline and terminator still do.
size_t formatLine(char* line, const char* severity, const char* component, const char* format, va_list args) {
    // With kLineSize 2048, room is 2047 and the text takes at most 2046 bytes; the newline then
    // lands at index 2046 and the terminator at 2047.
    const size_t room = InstallLog::kLineSize - 1;  // keep one byte for the newline
    size_t len = putTimeStamp(line, room);
    int n = 0;
    if (component != nullptr && severity != nullptr)
        n = snprintf(line + len, room - len, "[%s] %s ", component, severity);
    else if (component != nullptr)
        n = snprintf(line + len, room - len, "[%s] ", component);
    else if (severity != nullptr)
        n = snprintf(line + len, room - len, "%s ", severity);
    // snprintf returns the length the whole text would have had, so for a cut text only the room -
    // len - 1 characters really stored are counted.
    if (n > 0)
        len += static_cast<size_t>(n) < room - len ? static_cast<size_t>(n) : room - len - 1;
    n = vsnprintf(line + len, room - len, format, args);
    if (n > 0)
        len += static_cast<size_t>(n) < room - len ? static_cast<size_t>(n) : room - len - 1;
    line[len++] = '\n';
    line[len] = '\0';
    return len;
}

void appendToFile(const char* path, const char* data, size_t len) {
    FILE* f = fopen(path, "a");
    if (f == nullptr)
        return;
    fwrite(data, 1, len, f);
    fclose(f);
}

}  // namespace

InstallLog::InstallLog(const char* path) : valid_(0) {
    if (path == nullptr || _logFile != nullptr)
        return;
    FILE* f = fopen(path, "a");
    if (f == nullptr)
        return;
    // Stored only after the open has worked, so a path that cannot be opened leaves the slot free
    // for another object.
    _logFile = strdup(path);
    if (_logFile == nullptr) {
        fclose(f);
        return;
    }
    fputc('\n', f);  // each run's lines follow an empty line
    fclose(f);
    valid_ = 1;
}

InstallLog::~InstallLog() {
    free(_logFile);
    // Null makes logMessage on remaining objects return early, and lets a new object open a log
    // again.
    _logFile = nullptr;
}

void InstallLog::logMessage(const char* severity, const char* component, const char* format, ...) {
    if (_logFile == nullptr || format == nullptr)
        return;
    char line[kLineSize];
    va_list args;
    va_start(args, format);
    size_t len = formatLine(line, severity, component, format, args);
    va_end(args);
    appendToFile(_logFile, line, len);
}

void InstallLog::logTime(const char* component) {
    char when[256];
    time_t now = time(nullptr);
    if (ctime_r(&now, when) == nullptr)
        when[0] = '\0';
    when[sizeof when - 1] = '\0';
    size_t n = strlen(when);
    // ctime_r ends its text with a line break, which would split the entry, as formatLine adds its
    // own.
    if (n > 0 && when[n - 1] == '\n')
        when[n - 1] = '\0';
    logMessage(INFO, component, "Log starts %s", when);
}

void InstallLog::log(const char* path, const char* text) {
    if (path == nullptr)
        return;
    char line[kLineSize];
    size_t len = putTimeStamp(line, sizeof line);
    if (text != nullptr) {
        size_t n = strlen(text);
        // A stamp of 22 bytes leaves 2048 - 2 - 22 = 2024 for the text.
        size_t room = sizeof line - 2 - len;  // newline and terminator
        if (n > room)
            n = room;
        memcpy(line + len, text, n);
        len += n;
    }
    line[len++] = '\n';
    appendToFile(path, line, len);
}

int setupSetLogFile(const char* path) {
    // An object whose open failed is kept too, so later calls return 0 whatever their path.
    if (_setupLog == nullptr)
        _setupLog = new InstallLog(path);
    return _setupLog->isValid() ? 1 : 0;
}

int setupLogMessage(const char* severity, const char* component, const char* format, ...) {
    if (_setupLog == nullptr)
        return 0;
    char text[InstallLog::kLineSize];
    text[0] = '\0';
    if (format != nullptr) {
        va_list args;
        va_start(args, format);
        vsnprintf(text, sizeof text, format, args);
        va_end(args);
    }
    // The finished text goes in as an argument: a "%" in it would otherwise be read as a format a
    // second time.
    _setupLog->logMessage(severity, component, "%s", text);
    return 1;
}

int setupLog(const char* path, const char* text) {
    if (path != nullptr)
        InstallLog::log(path, text);
    else
        setupLogMessage(nullptr, nullptr, "%s", text != nullptr ? text : "");
    return 1;
}
