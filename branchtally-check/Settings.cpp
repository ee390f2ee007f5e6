// The settings, through the plug-in's own argument reader.
#include "branchtally-check/Settings.h"

#include "plugins/branchtally/SettingsParse.h"

namespace btcheck {

namespace {
// The plug-in formats "objectclass=<class>" into a buffer of this size and
// refuses a counter class that does not fit.
constexpr size_t kPluginFilterBuffer = 1024;
// sizeof counts the terminating NUL, so one is subtracted, leaving 12.
constexpr size_t kFilterPrefix = sizeof("objectclass=") - 1;
}  // namespace

bool readSettings(const std::vector<std::string>& arguments, Settings* out, std::string* error) {
    // The reader takes mutable text, so it works on copies. `arguments` stays as given and can be
    // quoted in the error message.
    std::vector<std::string> copies(arguments);
    std::vector<char*> argv;
    // These pointers hold only while `copies` is neither resized nor destroyed.
    for (std::string& s : copies)
        argv.push_back(&s[0]);
    char *attribute = nullptr, *counterClass = nullptr, *requiredClass = nullptr;
    int failed = -1;
    int code = branchtally::parseSettingArguments(static_cast<int>(argv.size()), argv.data(), &attribute, &counterClass,
                                                  &requiredClass, &failed);
    if (code == branchtally::kSettingWithoutEquals) {
        *error = "argument \"" + arguments[static_cast<size_t>(failed)] +
                 "\" is not a name=value setting (the plug-in refuses it too)";
        return false;
    }
    if (code != 0) {
        // Any other failure is reported as missing settings, and the pointers still null tell
        // which. With only counterAttribute given, the text reads "counterObjectClass,
        // requiredObjectClass".
        std::string missing;
        for (auto [value, name] :
             {std::pair{attribute, "counterAttribute"}, std::pair{counterClass, "counterObjectClass"},
              std::pair{requiredClass, "requiredObjectClass"}})
            if (value == nullptr)
                missing += std::string(missing.empty() ? "" : ", ") + name;
        *error = "missing setting: " + missing + " (give it as name=value, as on the plug-in's line)";
        return false;
    }
    // From here on the code relies on a zero result meaning that all three pointers are set.
    for (auto [value, name] : {std::pair{attribute, "counterAttribute"}, std::pair{counterClass, "counterObjectClass"},
                               std::pair{requiredClass, "requiredObjectClass"}})
        if (*value == '\0') {
            *error = std::string(name) + " is empty: it names nothing in the server's schema";
            return false;
        }
    // The added 1 is the terminating NUL, so the longest class accepted has 1011 characters: 12 +
    // 1011 + 1 = 1024.
    if (kFilterPrefix + std::string(counterClass).size() + 1 > kPluginFilterBuffer) {
        *error = "counterObjectClass is longer than the plug-in accepts";
        return false;
    }
    // Assigned last, so a refusal leaves `*out` unchanged. The text is copied, so it does not
    // depend on the local `copies`.
    out->counterAttribute = attribute;
    out->counterObjectClass = counterClass;
    out->requiredObjectClass = requiredClass;
    return true;
}

}  // namespace btcheck
