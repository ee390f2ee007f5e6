// The bind password from a file or from the terminal.
#ifndef BRANCHTALLY_CHECK_PASSWORD_H
#define BRANCHTALLY_CHECK_PASSWORD_H

#include <cstddef>
#include <string>

namespace btcheck {

constexpr size_t kPasswordFileLimit = 65536;

// The whole contents of the file, as the directory client tools take it. Only
// a regular file of at most kPasswordFileLimit bytes is read.
[[nodiscard]] bool readPasswordFile(const std::string& path, std::string* password, std::string* error);

// Asks on the controlling terminal without echo.
[[nodiscard]] bool promptPassword(std::string* password, std::string* error);

}  // namespace btcheck

#endif
