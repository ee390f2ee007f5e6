// Removing an instance's directory: what its root is (missing, a file, a
// link, a mount point) decides what the walk may do with it.
#include "remover/RemoveDirectory.h"
#include "remover/TreeWalk.h"

#include "setup/text/ShownText.h"
#include "setup/util/OwnedFd.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <prio.h>
#include <sys/stat.h>
#include <unistd.h>

bool _is_directory(const char* path) {
    PRFileInfo info;
    return path && PR_GetFileInfo(path, &info) == PR_SUCCESS && info.type == PR_FILE_DIRECTORY;
}

// Settles what kind of thing the root is, then opens it and empties it through that descriptor.
// The path is used again only to remove the emptied root and to check that it is gone. A null path
// counts as Gone.
TreeRemoval removeInstanceTree(const char* path, TreeProblems& problems) {
    problems = TreeProblems();
    struct stat st;
    if (!path || lstat(path, &st) != 0) {
        if (path && errno != ENOENT) {
            TreeWalk(path, problems).problem("read directory", path, errno);
            return TreeRemoval::Incomplete;
        }
        return TreeRemoval::Gone;
    }
    if (S_ISLNK(st.st_mode)) {
        // Never followed: what it points to lies outside the server root.
        if (!_is_directory(path))
            return TreeRemoval::NotADirectory;
        problems.lines.push_back("Error: " + shown(path) +
                                 " is a link to a directory; nothing there or where it points was removed");
        return TreeRemoval::RootIsLink;
    }
    if (!S_ISDIR(st.st_mode))
        return TreeRemoval::NotADirectory;
    TreeWalk walk(path, problems);
    // O_NOFOLLOW makes the open fail if the root was swapped for a link after lstat.
    OwnedFd fd(open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW));
    if (!fd.ok()) {
        if (errno == ENOENT)
            return TreeRemoval::Gone;
        walk.problem("read directory", path, errno);
        return TreeRemoval::Incomplete;
    }
    struct stat opened;
    // Another directory may have taken the path between lstat and open; device and inode together
    // show that, and at this point nothing has been removed yet.
    if (fstat(fd.get(), &opened) != 0 || opened.st_dev != st.st_dev || opened.st_ino != st.st_ino) {
        walk.problem("read directory", path, ESTALE);
        return TreeRemoval::Incomplete;
    }
    walk.device = opened.st_dev;
    bool mountRoot = false;
    walk.haveMount = mountOf(fd.get(), walk.mount, walk.device, &mountRoot);
    if (!mountRoot) {
        // where the attribute is not known, the parent's mount tells
        OwnedFd up(openat(fd.get(), "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        uint64_t upMount = 0;
        dev_t upDevice = 0;
        // Mounts are compared first because a bind mount within one file system has the same
        // st_dev on both sides; device numbers serve only where the mounts cannot be read.
        if (up.ok() && walk.haveMount && mountOf(up.get(), upMount, upDevice))
            mountRoot = upMount != walk.mount;
        else if (up.ok() && fstat(up.get(), &st) == 0)
            mountRoot = st.st_dev != opened.st_dev;
    }
    bool emptied = walk.removeBelow(fd.get(), opened);
    // rmdir cannot remove a directory while something is mounted on it, so emptying it is the most
    // that can be achieved.
    if (mountRoot) {
        if (!emptied || walk.incomplete())
            return TreeRemoval::Incomplete;
        return TreeRemoval::EmptiedMountPoint;
    }
    // ENOENT means the root was already removed by someone else, which is the wanted end.
    if (emptied && rmdir(path) != 0 && errno != ENOENT)
        walk.problem("remove directory", path, errno);
    // Whatever is found at the path now, even something newly created there, makes the result
    // Incomplete.
    if (walk.incomplete() || lstat(path, &st) == 0)
        return TreeRemoval::Incomplete;
    return TreeRemoval::Gone;
}

void reportTreeProblems(const TreeProblems& problems) {
    for (const auto& line : problems.lines)
        fprintf(stderr, "%s\n", line.c_str());
    if (problems.unnamed)
        fprintf(stderr, "Error: %zu more parts of the tree could not be removed\n", problems.unnamed);
    fflush(stderr);
}

// Drops the result, so the caller learns of leftovers only from standard error.
void _remove_directory(const char* path) {
    TreeProblems problems;
    (void)removeInstanceTree(path, problems);
    reportTreeProblems(problems);
}
