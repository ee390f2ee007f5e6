#include "setup/resources/PropertyBundle.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "setup/resources/DecodeAscii.h"
#include "setup/resources/TextFileReader.h"

namespace {

bool isDefault(const char* lang) { return !lang || !*lang; }

bool isBlank(char ch) { return ch == ' ' || ch == '\t'; }

// The status node of `lang`, or null when the code is not listed.
LanguageStatus* findStatus(LanguageStatus* head, const char* lang) {
    if (isDefault(lang))
        return head;
    for (LanguageStatus* s = head->next; s; s = s->next)
        if (strcmp(s->language, lang) == 0)
            return s;
    return nullptr;
}

// Key and value of one line, or false for a line that holds no pair.
bool splitLine(char* line, char** key, char** value) {
    char* p = line;
    while (isBlank(*p))
        ++p;
    if (!*p || *p == '#' || *p == '=')
        return false;
    char* eq = strchr(p, '=');
    if (!eq)
        return false;
    char* end = eq;
    while (end > p && isBlank(end[-1]))
        --end;
    *end = '\0';
    *key = p;
    *value = eq + 1;
    return true;
}

}  // namespace

char* GetProertiesFilename(const char* dir, const char* name, const char* lang) {
    std::string path = dir ? dir : "";
    if (path.empty() || path.back() != '/')
        path += '/';
    path += name ? name : "";
    if (!isDefault(lang)) {
        path += '_';
        path += lang;
    }
    path += ".properties";
    return strdup(path.c_str());
}

Bundle* PropertiesInit(const char* dir, const char* name) {
    if (!dir || !name)
        return nullptr;
    std::string defaultFile = std::string(dir) + "/" + name + ".properties";
    if (access(defaultFile.c_str(), F_OK) != 0)
        return nullptr;
    auto* bundle = static_cast<Bundle*>(calloc(1, sizeof(Bundle)));
    if (!bundle)
        return nullptr;
    bundle->directory = strdup(dir);
    bundle->name = strdup(name);
    bundle->hash = ResHashCreate(name);
    if (!bundle->directory || !bundle->name || !bundle->hash) {
        PropertiesDestroy(bundle);
        return nullptr;
    }
    // one that cannot be opened after all is marked missing: lookups then find no text
    (void)PropertiesLoadFileToHash(bundle, nullptr);
    return bundle;
}

int PropertiesLoadFileToHash(Bundle* bundle, const char* lang) {
    if (!bundle)
        return 1;
    int status = PropertiesLanguageStatus(bundle, lang);
    if (status == LANGUAGE_MISSING)
        return 1;
    if (status == LANGUAGE_READ)
        return 0;
    // Language codes often come from a client; one holding '/' would name a
    // file outside the bundle's directory, so it counts as missing.
    bool foreign = lang && strchr(lang, '/');
    char* path = foreign ? nullptr : GetProertiesFilename(bundle->directory, bundle->name, lang);
    TextFileReader* reader = path ? OpenTextFile(path, 0) : nullptr;
    free(path);
    if (!reader) {
        // a status that could not be kept only means the file is looked for again
        (void)PropertiesSetLangStatus(&bundle->languages, lang, LANGUAGE_MISSING);
        return 1;
    }
    char line[TEXT_WINDOW_SIZE + 1];
    while (ReadTextLine(reader, line) >= 0) {
        char* key;
        char* value;
        if (!splitLine(line, &key, &value))
            continue;
        char* decoded = decode_ascii(value);
        // a text that could not be stored reads as absent: the lookup falls
        // back to the default text, as for a key the file lacks
        (void)ResHashAdd(bundle->hash, key, decoded ? decoded : value, lang);
        free(decoded);
    }
    CloseTextFile(reader);
    // as above: without the status the file is only read again next time
    (void)PropertiesSetLangStatus(&bundle->languages, lang, LANGUAGE_READ);
    return 0;
}

int PropertiesLanguageStatus(Bundle* bundle, const char* lang) {
    if (!bundle)
        return LANGUAGE_NOT_TRIED;
    LanguageStatus* s = findStatus(&bundle->languages, lang);
    return s ? s->status : LANGUAGE_NOT_TRIED;
}

int PropertiesSetLangStatus(LanguageStatus* head, const char* lang, int status) {
    if (!head)
        return 0;
    LanguageStatus* s = findStatus(head, lang);
    if (!s) {
        s = static_cast<LanguageStatus*>(calloc(1, sizeof(LanguageStatus)));
        if (!s)
            return -1;
        if (!(s->language = strdup(lang))) {
            free(s);
            return -1;
        }
        LanguageStatus* last = head;
        while (last->next)
            last = last->next;
        last->next = s;
    }
    s->status = status;
    return 0;
}

int PropertiesOpenFile(Bundle* bundle, const char* lang) {
    switch (PropertiesLanguageStatus(bundle, lang)) {
    case LANGUAGE_NOT_TRIED:
        return PropertiesLoadFileToHash(bundle, lang);
    case LANGUAGE_MISSING:
        return 1;
    default:
        return 0;
    }
}

char* PropertiesGetString(Bundle* bundle, const char* key, const char* lang) {
    if (!bundle || !key)
        return nullptr;
    if (PropertiesOpenFile(bundle, lang) != 0)
        return ResHashSearch(bundle->hash, key, nullptr);
    return ResHashSearch(bundle->hash, key, lang);
}

void PropertiesDestroy(Bundle* bundle) {
    if (!bundle)
        return;
    LanguageStatus* s = bundle->languages.next;
    while (s) {
        LanguageStatus* next = s->next;
        free(s->language);
        free(s);
        s = next;
    }
    ResHashDestroy(bundle->hash);
    free(bundle->directory);
    free(bundle->name);
    free(bundle);
}
