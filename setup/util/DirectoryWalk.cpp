// The two directory walks, each with one process-wide stream.
#include "setup/util/SetupFiles.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstring>
#include <string>

namespace {

DIR* fileWalk = nullptr;
DIR* subDirWalk = nullptr;

void closeWalk(DIR*& walk) {
    if (walk != nullptr)
        closedir(walk);
    walk = nullptr;
}

bool isDotOrDotDot(const char* n) { return n[0] == '.' && (n[1] == '\0' || (n[1] == '.' && n[2] == '\0')); }

// Steps `walk` to the next entry that `accept` takes; closes it at the end.
template <class Accept>
int step(DIR*& walk, int next, const char* dir, char* name, Accept accept) {
    if (next == 0) {
        closeWalk(walk);
        if (dir == nullptr)
            return 0;
        walk = opendir(dir);
    }
    if (walk == nullptr)
        return 0;
    while (struct dirent* e = readdir(walk)) {
        if (isDotOrDotDot(e->d_name) || !accept(e->d_name))
            continue;
        if (name != nullptr)
            strcpy(name, e->d_name);
        return 1;
    }
    closeWalk(walk);
    return 0;
}

}  // namespace

int setupGetNextFileInDirectory(int next, const char* dir, char* name) {
    return step(fileWalk, next, dir, name, [](const char*) { return true; });
}

int setupGetNextSubDirectory(int next, const char* dir, char* name, const char* prefix) {
    // The directory name is needed for stat on later calls too.
    static std::string walkedDir;
    if (next == 0)
        walkedDir = dir != nullptr ? dir : "";
    size_t prefixLen = prefix != nullptr ? strlen(prefix) : 0;
    return step(subDirWalk, next, dir, name, [&](const char* entry) {
        if (prefix != nullptr && strncmp(entry, prefix, prefixLen) != 0)
            return false;
        std::string full = walkedDir + "/" + entry;
        struct stat st;
        return stat(full.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    });
}
