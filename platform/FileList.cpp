/*
 * Collects a directory's entry names into a malloc'd, null-terminated array of separately
 * allocated strings, and frees such an array again.
 */
#include "platform/standin.h"

#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <vector>

extern "C" char** ds_get_file_list(const char* dir) {
    DIR* d = dir ? opendir(dir) : nullptr;
    if (!d)
        return nullptr;
    std::vector<char*> names;
    while (dirent* e = readdir(d)) {
        if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0)
            continue;
        names.push_back(strdup(e->d_name));
    }
    closedir(d);
    // One slot more than there are names, for the closing null; an empty directory thus gives a
    // list holding just that null.
    char** list = static_cast<char**>(malloc((names.size() + 1) * sizeof(char*)));
    if (!list) {
        for (char* n : names)
            free(n);
        return nullptr;
    }
    for (size_t i = 0; i < names.size(); ++i)
        list[i] = names[i];
    list[names.size()] = nullptr;
    return list;
}

extern "C" void qvadm_free_file_list(char** list) {
    if (!list)
        return;
    for (char** p = list; *p; ++p)
        free(*p);
    free(list);
}
