// The walk holds a directory descriptor for each level and names entries
// relative to it, so a link swapped in while it runs cannot lead it out of
// the tree: every descent opens with O_NOFOLLOW.
#include "remover/RemoveDirectory.h"
#include "remover/RemoveDirectorySeam.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <prio.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

RemoveListingHook listingHook = nullptr;

void report(const char* what, const std::string& path, int err) {
    fprintf(stderr, "Error: could not %s %s: error = %d\n", what, path.c_str(), err);
    fflush(stderr);
}

std::string childPath(const std::string& dir, const char* name) {
    std::string p = dir;
    p += '/';
    p += name;
    return p;
}

struct Listing {
    std::string names;               // NUL-separated
    std::vector<size_t> offsets;
    std::vector<unsigned char> types;
};

bool removeContents(int dirFd, std::string& path);

// Removes a directory found by name below dirFd, contents first. One that
// cannot be listed is left in place, also when it is empty.
void removeSubdirectory(int dirFd, const char* name, std::string& path) {
    int fd = openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        int err = errno;
        if (err == ENOENT) return;
        if (err == ELOOP || err == ENOTDIR) {
            // it turned into a link or a file since it was listed
            if (unlinkat(dirFd, name, 0) != 0 && errno != ENOENT) report("remove", childPath(path, name), errno);
            return;
        }
        report("read directory", childPath(path, name), err);
        return;
    }
    size_t keep = path.size();
    path += '/';
    path += name;
    bool listed = removeContents(fd, path);
    path.resize(keep);
    if (!listed) return;
    if (unlinkat(dirFd, name, AT_REMOVEDIR) != 0 && errno != ENOENT)
        report("remove directory", childPath(path, name), errno);
}

void removeEntry(int dirFd, const char* name, unsigned char type, std::string& path) {
    if (type == DT_DIR) {
        removeSubdirectory(dirFd, name, path);
        return;
    }
    if (type == DT_UNKNOWN) {
        struct stat st;
        if (fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return;  // vanished
        if (S_ISDIR(st.st_mode)) {
            removeSubdirectory(dirFd, name, path);
            return;
        }
    }
    if (unlinkat(dirFd, name, 0) == 0) return;
    int err = errno;
    if (err == ENOENT) return;
    if (err == EISDIR || err == EPERM) {
        // a directory took its place since it was listed
        struct stat st;
        if (fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode)) {
            removeSubdirectory(dirFd, name, path);
            return;
        }
    }
    report("remove", childPath(path, name), err);
}

// Takes ownership of dirFd. The whole listing is read before anything is
// removed, since removing while reading may skip entries on some file systems.
// False when the directory could not be listed at all.
bool removeContents(int dirFd, std::string& path) {
    DIR* dir = fdopendir(dirFd);
    if (!dir) {
        report("read directory", path, errno);
        close(dirFd);
        return false;
    }
    Listing list;
    errno = 0;
    while (dirent* e = readdir(dir)) {
        const char* n = e->d_name;
        if (n[0] == '.' && (n[1] == '\0' || (n[1] == '.' && n[2] == '\0'))) continue;
        list.offsets.push_back(list.names.size());
        list.names.append(n, strlen(n) + 1);
        list.types.push_back(e->d_type);
    }
    if (errno != 0) report("read directory", path, errno);
    if (listingHook) listingHook(path.c_str());
    int fd = dirfd(dir);
    for (size_t i = 0; i < list.offsets.size(); ++i)
        removeEntry(fd, list.names.data() + list.offsets[i], list.types[i], path);
    closedir(dir);
    return true;
}

}  // namespace

void setRemoveListingHook(RemoveListingHook hook) { listingHook = hook; }

bool _is_directory(const char* path) {
    PRFileInfo info;
    return path && PR_GetFileInfo(path, &info) == PR_SUCCESS && info.type == PR_FILE_DIRECTORY;
}

void _remove_directory(const char* path) {
    struct stat st;
    if (!path || lstat(path, &st) != 0) return;
    if (!_is_directory(path)) return;
    bool rootIsLink = S_ISLNK(st.st_mode);
    // A root link is followed on purpose; a real directory must stay the one lstat saw.
    int fd = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC | (rootIsLink ? 0 : O_NOFOLLOW));
    std::string p(path);
    if (fd < 0) {
        report("read directory", p, errno);
        return;
    }
    struct stat opened;
    if (!rootIsLink && (fstat(fd, &opened) != 0 || opened.st_dev != st.st_dev || opened.st_ino != st.st_ino)) {
        close(fd);
        report("read directory", p, ESTALE);
        return;
    }
    if (!removeContents(fd, p)) return;
    if (rootIsLink) {
        // the link and the emptied directory stay
        report("remove directory", p, ENOTDIR);
        return;
    }
    if (rmdir(path) != 0 && errno != ENOENT) report("remove directory", p, errno);
}
