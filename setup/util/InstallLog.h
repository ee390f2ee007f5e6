// The setup log: one time-stamped line per event, appended to a file that
// stays closed between messages.
#ifndef SETUP_UTIL_INSTALLLOG_H
#define SETUP_UTIL_INSTALLLOG_H

#include "setup/text/QVString.h"  // Bool

#if defined(__GNUC__)
#define QV_PRINTF_LIKE(fmt, args) __attribute__((format(printf, fmt, args)))
#else
#define QV_PRINTF_LIKE(fmt, args)
#endif

// Lines are "[yy/mm/dd:HH:MM:SS] - [component] severity message", in local
// time. A line never exceeds InstallLog::kLineSize bytes (terminator
// included); a longer message is cut.
//
// The log file name is process-wide: the first object that opens a log
// owns it until any InstallLog is destroyed. Not thread-safe.
class InstallLog {
public:
    static const int kLineSize = 2048;

    // Opens `path` for appending and writes one empty line, unless a log is
    // open already (the new object then stays invalid).
    explicit InstallLog(const char* path);
    // Closes the process-wide log, whichever object opened it.
    ~InstallLog();
    InstallLog(const InstallLog&) = delete;
    InstallLog& operator=(const InstallLog&) = delete;

    Bool isValid() const { return valid_; }

    // Severity and component may each be null; the message is formatted once.
    void logMessage(const char* severity, const char* component, const char* format, ...) QV_PRINTF_LIKE(4, 5);
    // Logs "Log starts <ctime>" at severity INFO.
    void logTime(const char* component);
    // Appends the time stamp and `text` to `path`, with no prefix; works
    // without an open log.
    static void log(const char* path, const char* text);

    // The open log's path (owned), null while no log is open. Readable so
    // that callers can tell whether a log is open; only this class sets it.
    static char* _logFile;

private:
    int valid_;
};

// The shared log of the plain functions; null until setupSetLogFile.
extern InstallLog* _setupLog;

// Creates the shared log on the first call; 1 when it is valid. Later calls
// never replace it.
[[nodiscard]] int setupSetLogFile(const char* path);
// 0 without a shared log, else 1 (also when nothing could be written).
int setupLogMessage(const char* severity, const char* component, const char* format, ...) QV_PRINTF_LIKE(3, 4);
// With a path, InstallLog::log; else `text` goes to the shared log as is.
// Returns 1.
[[nodiscard]] int setupLog(const char* path, const char* text);

#endif
