// Reading the three settings from "name=value" arguments. The plug-in and the
// branchtally-check tool both compile this source, so that a configuration
// line means the same to both.
#ifndef PLUGINS_BRANCHTALLY_SETTINGSPARSE_H
#define PLUGINS_BRANCHTALLY_SETTINGSPARSE_H

namespace branchtally {

// Failure codes; the plug-in reports them as its internal errors.
constexpr int kSettingWithoutEquals = 12;
constexpr int kSettingMissing = 13;

// Fills the three settings from argv[0..argc): each points into its argument,
// just past the first "="; the caller has set all three to null. A key selects
// the first of counterAttribute, counterObjectClass, requiredObjectClass that
// it is the whole or a leading part of (case-sensitive); other keys are
// ignored and a later argument wins. Null arguments are skipped. Returns 0,
// kSettingWithoutEquals (the argument's index in *failedIndex when given) or
// kSettingMissing.
[[nodiscard]] int parseSettingArguments(int argc, char* const* argv, char** counterAttribute, char** counterObjectClass,
                                        char** requiredObjectClass, int* failedIndex = nullptr);

}  // namespace branchtally

#endif
