// Reading the three settings from "name=value" arguments.
#include "plugins/branchtally/SettingsParse.h"

#include <cstring>

namespace branchtally {

namespace {
// The order decides what a shortened key means: "counter=x" fits the first two names and goes to
// counterAttribute, while "counterO=x" reaches counterObjectClass. The same order holds in
// outputs.
const char* const kNames[3] = {"counterAttribute", "counterObjectClass", "requiredObjectClass"};
}  // namespace

int parseSettingArguments(int argc, char* const* argv, char** counterAttribute, char** counterObjectClass,
                          char** requiredObjectClass, int* failedIndex) {
    char** outputs[3] = {counterAttribute, counterObjectClass, requiredObjectClass};
    for (int i = 0; argv != nullptr && i < argc; ++i) {
        char* arg = argv[i];
        if (arg == nullptr)
            continue;
        char* eq = std::strchr(arg, '=');
        if (eq == nullptr) {
            if (failedIndex != nullptr)
                *failedIndex = i;
            // Parsing stops here, so settings from earlier arguments stay filled in although the
            // call fails.
            return kSettingWithoutEquals;
        }
        size_t keyLength = static_cast<size_t>(eq - arg);
        for (int n = 0; n < 3; ++n) {
            // The key must be the name or a leading part of it.
            if (keyLength <= std::strlen(kNames[n]) && std::strncmp(arg, kNames[n], keyLength) == 0) {
                *outputs[n] = eq + 1;
                break;
            }
        }
    }
    // Only a setting that no argument named is still null; "requiredObjectClass=" leaves a pointer
    // to an empty text and counts as given.
    if (*counterAttribute == nullptr || *counterObjectClass == nullptr || *requiredObjectClass == nullptr)
        return kSettingMissing;
    return 0;
}

}  // namespace branchtally
