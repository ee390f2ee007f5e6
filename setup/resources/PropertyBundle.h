// A bundle of property files in one directory: <name>.properties holds the
// default texts, <name>_<lang>.properties those of one language, read on
// first use.
#ifndef QV_SETUP_RESOURCES_PROPERTYBUNDLE_H
#define QV_SETUP_RESOURCES_PROPERTYBUNDLE_H

#include "setup/resources/ResHash.h"

enum LanguageFileStatus {
    LANGUAGE_NOT_TRIED = 0,
    LANGUAGE_READ = 1,
    LANGUAGE_MISSING = 2,
};

// The head node stands for the default language and has no code.
struct LanguageStatus {
    char* language;
    int status;
    LanguageStatus* next;
};

struct Bundle {
    char* directory;
    char* name;
    LanguageStatus languages;
    ResHash* hash;
};

// Null when <dir>/<name>.properties does not exist.
Bundle* PropertiesInit(const char* dir, const char* name);
// A new path (release with free()): dir, "/" unless dir ends with one, name,
// "_" and lang when lang is set, then ".properties".
char* GetProertiesFilename(const char* dir, const char* name, const char* lang);
// Reads the file of `lang` once: 0 when read (now or before), 1 when missing.
[[nodiscard]] int PropertiesLoadFileToHash(Bundle* bundle, const char* lang);
int PropertiesLanguageStatus(Bundle* bundle, const char* lang);
// 0; -1 when a new language's entry could not be made for want of memory.
[[nodiscard]] int PropertiesSetLangStatus(LanguageStatus* head, const char* lang, int status);
[[nodiscard]] int PropertiesOpenFile(Bundle* bundle, const char* lang);
// The text of `key` in `lang`, else its default text; the text belongs to the bundle.
char* PropertiesGetString(Bundle* bundle, const char* key, const char* lang);
void PropertiesDestroy(Bundle* bundle);

#endif
