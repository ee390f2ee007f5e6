// The setup log sent to a file of its own while a test suite runs, and the
// lines each test adds to it.
#ifndef TESTS_SETUP_UTIL_UTIL_SUITELOG_H
#define TESTS_SETUP_UTIL_UTIL_SUITELOG_H

#include "setup/util/InstallLog.h"
#include "tests/support/ScratchDir.h"
#include "tests/support/TestFiles.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace utiltest {

class SuiteLog {
public:
    // Sends the log to setup.log in a fresh directory; false when that failed.
    [[nodiscard]] bool open(const char* prefix) {
        dir_.emplace(prefix);
        path_ = *dir_ / "setup.log";
        return !dir_->path().empty() && setupSetLogFile(path_.c_str()) == 1;
    }
    // Removes the directory, the log with it.
    void close() { dir_.reset(); }

    // The directory, for the suite's other files.
    const std::string& dir() const { return dir_->path(); }
    std::string text() const { return qvtest::readFile(path_); }
    // From here on, newLines() is what the log gains.
    void mark() { start_ = text().size(); }
    std::vector<std::string> newLines() const { return qvtest::nonEmptyLines(text().substr(start_)); }

private:
    std::optional<qvtest::ScratchDir> dir_;
    std::string path_;
    size_t start_ = 0;
};

}  // namespace utiltest

#endif
