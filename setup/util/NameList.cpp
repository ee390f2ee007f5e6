/*
 * Searches a list of names and extends it by building a new string, leaving the caller's list
 * untouched. Adding asks the search first, so a name already present is not entered twice.
 */
#include "setup/util/NameList.h"

#include "setup/util/SetupMemory.h"

#include <strings.h>

#include <cstring>
#include <string>

Bool setupFindNameInList(const char* list, const char* name) {
    if (list == nullptr || name == nullptr)
        return 0;
    const std::string all(list);
    const char* const separators = ", ";
    size_t b = all.find_first_not_of(separators);
    while (b != std::string::npos) {
        size_t e = all.find_first_of(separators, b);
        std::string token = all.substr(b, e == std::string::npos ? std::string::npos : e - b);
        std::string bare = token.substr(0, token.find('/'));
        // A token "b/2.0" is found by "b" and by "b/2.0", but not by "b/1.0".
        if (strcasecmp(bare.c_str(), name) == 0 || strcasecmp(token.c_str(), name) == 0)
            return 1;
        b = e == std::string::npos ? e : all.find_first_not_of(separators, e);
    }
    return 0;
}

char* setupAddNameToList(const char* list, const char* name) {
    if (list == nullptr || list[0] == '\0')
        return setupStrdup(name);
    if (name == nullptr || setupFindNameInList(list, name))
        return setupStrdup(list);
    std::string joined = std::string(list) + "," + name;
    return setupStrdup(joined.c_str());
}
