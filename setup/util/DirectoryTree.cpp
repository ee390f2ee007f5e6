// Creating, deleting and testing paths.
#include "setup/util/SetupFiles.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

int setupDeleteDir(const char* path) {
    if (path == nullptr)
        return -1;
    // A link to a directory is removed as a link: following it would empty a
    // tree outside the one being deleted.
    struct stat st;
    if (lstat(path, &st) == 0 && !S_ISDIR(st.st_mode))
        return unlink(path);
    DIR* d = opendir(path);
    if (d == nullptr)
        return unlink(path);
    while (struct dirent* e = readdir(d)) {
        const char* n = e->d_name;
        if (n[0] == '.' && (n[1] == '\0' || (n[1] == '.' && n[2] == '\0')))
            continue;
        std::string full = std::string(path) + "/" + n;
        if (lstat(full.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) {
            unlink(full.c_str());
        } else {
            (void)setupDeleteDir(full.c_str());  // what is left makes the rmdir below fail
            rmdir(full.c_str());
        }
    }
    int rc = rmdir(path);
    closedir(d);
    return rc;
}

Bool setupIsDirEmpty(const char* dir) {
    if (dir == nullptr)
        return 0;
    DIR* d = opendir(dir);
    if (d == nullptr)
        return 0;  // unknown is not empty: callers remove what is empty
    Bool empty = 1;
    while (struct dirent* e = readdir(d)) {
        const char* n = e->d_name;
        if (!(n[0] == '.' && (n[1] == '\0' || (n[1] == '.' && n[2] == '\0')))) {
            empty = 0;
            break;
        }
    }
    closedir(d);
    return empty;
}

Bool setupFileExists(const char* path) {
    struct stat st;
    // The directory bit alone, so block devices and sockets count as no file.
    return path != nullptr && stat(path, &st) == 0 && (st.st_mode & S_IFDIR) == 0;
}

Bool setupDirExists(const char* path) {
    struct stat st;
    return path != nullptr && stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

int setupCreateDir(const char* path, int mode) {
    if (path == nullptr || path[0] == '\0')
        return -1;
    std::string p(path);
    // Each prefix ending before a "/" after the first character, then the whole path.
    for (size_t i = 1; i <= p.size(); ++i) {
        if (i < p.size() && p[i] != '/')
            continue;
        std::string prefix = p.substr(0, i);
        struct stat st;
        if (stat(prefix.c_str(), &st) == 0) {
            if (!S_ISDIR(st.st_mode))
                return -2;
        } else if (mkdir(prefix.c_str(), static_cast<mode_t>(mode)) != 0) {
            return -1;
        }
    }
    return access(path, W_OK) == 0 ? 0 : -3;
}

Bool setupConvertPathSlashes(const char* in, char* out, int toBackslash) {
    if (in == nullptr || out == nullptr)
        return 0;
    const char to = toBackslash != 0 ? '\\' : '/';
    for (; *in != '\0'; ++in, ++out)
        *out = (*in == '/' || *in == '\\') ? to : *in;
    *out = '\0';
    return 1;
}
