// The plug-in's three settings, read from the same name=value arguments and
// by the same rules as the plug-in reads its configuration line.
#ifndef BRANCHTALLY_CHECK_SETTINGS_H
#define BRANCHTALLY_CHECK_SETTINGS_H

#include <string>
#include <vector>

namespace btcheck {

struct Settings {
    std::string counterAttribute;
    std::string counterObjectClass;
    std::string requiredObjectClass;
};

// False with a one-line reason when the plug-in would refuse the arguments.
[[nodiscard]] bool readSettings(const std::vector<std::string>& arguments, Settings* out, std::string* error);

}  // namespace btcheck

#endif
