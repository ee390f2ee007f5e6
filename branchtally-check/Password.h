// The bind password from a file or from the terminal.
#ifndef BRANCHTALLY_CHECK_PASSWORD_H
#define BRANCHTALLY_CHECK_PASSWORD_H

#include <string>

namespace btcheck {

// The whole contents of the file, as the directory client tools take it.
[[nodiscard]] bool readPasswordFile(const std::string& path, std::string* password, std::string* error);

// Asks on the controlling terminal without echo.
[[nodiscard]] bool promptPassword(std::string* password, std::string* error);

}  // namespace btcheck

#endif
