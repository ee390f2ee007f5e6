// The walk holds a directory descriptor for each level and names entries
// relative to it, so a link swapped in while it runs cannot lead it out of
// the tree: every descent opens with O_NOFOLLOW. It stays on the mount of the
// root: a directory mounted inside the tree (a bind mount of the same file
// system too) is named and left in place.
#include "remover/RemoveDirectory.h"
#include "remover/RemoveDirectorySeam.h"

#include "setup/text/ShownText.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <prio.h>
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <vector>

namespace {

RemoveListingHook listingHook = nullptr;

// The walk in progress: the mount it stays on and whether anything stayed.
struct Walk {
    uint64_t mount = 0;
    bool haveMount = false;
    dev_t device = 0;
    bool incomplete = false;
};
Walk* walk = nullptr;

void report(const char* what, const std::string& path, int err) {
    if (walk)
        walk->incomplete = true;
    fprintf(stderr, "Error: could not %s %s: error = %d\n", what, shown(path).c_str(), err);
    fflush(stderr);
}

// Mount identity of an open directory; false when it cannot be had.
bool mountOf(int fd, uint64_t& mount, dev_t& device) {
    struct statx sx;
    if (statx(fd, "", AT_EMPTY_PATH | AT_STATX_DONT_SYNC, STATX_MNT_ID | STATX_INO, &sx) != 0)
        return false;
    device = makedev(sx.stx_dev_major, sx.stx_dev_minor);
    if (!(sx.stx_mask & STATX_MNT_ID))
        return false;
    mount = sx.stx_mnt_id;
    return true;
}

// True when fd lies on the walk's mount (or no walk is being checked).
bool onWalkMount(int fd) {
    if (!walk)
        return true;
    uint64_t mount = 0;
    dev_t device = 0;
    if (!mountOf(fd, mount, device)) {
        struct stat st;
        return fstat(fd, &st) == 0 && st.st_dev == walk->device;
    }
    return device == walk->device && (!walk->haveMount || mount == walk->mount);
}

std::string childPath(const std::string& dir, const char* name) {
    std::string p = dir;
    p += '/';
    p += name;
    return p;
}

struct Listing {
    std::string names;  // NUL-separated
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
        if (err == ENOENT)
            return;
        if (err == ELOOP || err == ENOTDIR) {
            // it turned into a link or a file since it was listed
            if (unlinkat(dirFd, name, 0) != 0 && errno != ENOENT)
                report("remove", childPath(path, name), errno);
            return;
        }
        report("read directory", childPath(path, name), err);
        return;
    }
    if (!onWalkMount(fd)) {
        close(fd);
        if (walk)
            walk->incomplete = true;
        fprintf(stderr, "Error: %s is a mount point; it and everything below it are left in place\n",
                shown(childPath(path, name)).c_str());
        fflush(stderr);
        return;
    }
    size_t keep = path.size();
    path += '/';
    path += name;
    bool listed = removeContents(fd, path);
    path.resize(keep);
    if (!listed)
        return;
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
        if (fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            return;  // vanished
        if (S_ISDIR(st.st_mode)) {
            removeSubdirectory(dirFd, name, path);
            return;
        }
    }
    if (unlinkat(dirFd, name, 0) == 0)
        return;
    int err = errno;
    if (err == ENOENT)
        return;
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
        if (n[0] == '.' && (n[1] == '\0' || (n[1] == '.' && n[2] == '\0')))
            continue;
        list.offsets.push_back(list.names.size());
        list.names.append(n, strlen(n) + 1);
        list.types.push_back(e->d_type);
    }
    if (errno != 0)
        report("read directory", path, errno);
    if (listingHook)
        listingHook(path.c_str());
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

TreeRemoval removeInstanceTree(const char* path) {
    struct stat st;
    if (!path || lstat(path, &st) != 0) {
        if (path && errno != ENOENT) {
            report("read directory", path, errno);
            return TreeRemoval::Incomplete;
        }
        return TreeRemoval::Gone;
    }
    if (S_ISLNK(st.st_mode)) {
        // Never followed: what it points to lies outside the server root.
        if (!_is_directory(path))
            return TreeRemoval::NotADirectory;
        fprintf(stderr, "Error: %s is a link to a directory; nothing there or where it points was removed\n",
                shown(path).c_str());
        fflush(stderr);
        return TreeRemoval::RootIsLink;
    }
    if (!S_ISDIR(st.st_mode))
        return TreeRemoval::NotADirectory;
    std::string p(path);
    int fd = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        if (errno == ENOENT)
            return TreeRemoval::Gone;
        Walk none;
        walk = &none;
        report("read directory", p, errno);
        walk = nullptr;
        return TreeRemoval::Incomplete;
    }
    Walk w;
    walk = &w;
    struct stat opened;
    if (fstat(fd, &opened) != 0 || opened.st_dev != st.st_dev || opened.st_ino != st.st_ino) {
        close(fd);
        report("read directory", p, ESTALE);
        walk = nullptr;
        return TreeRemoval::Incomplete;
    }
    w.device = opened.st_dev;
    w.haveMount = mountOf(fd, w.mount, w.device);
    if (removeContents(fd, p) && rmdir(path) != 0 && errno != ENOENT)
        report("remove directory", p, errno);
    walk = nullptr;
    if (w.incomplete || lstat(path, &st) == 0)
        return TreeRemoval::Incomplete;
    return TreeRemoval::Gone;
}

void _remove_directory(const char* path) { (void)removeInstanceTree(path); }
