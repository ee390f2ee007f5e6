// Trees deeper than any path can name, for the walk's tests.
#ifndef QV_TESTS_REMOVER_DEEPTREE_H
#define QV_TESTS_REMOVER_DEEPTREE_H

#include <cstdlib>
#include <fcntl.h>
#include <linux/magic.h>
#include <string>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace removertest {

// Points $TMPDIR at /dev/shm when that is a memory file system. On a disk
// mounted with online discard (this machine's root: ext4, "discard"), every
// removed directory waits for its discard to reach the device, and 100,000
// of them take 30 s alone and over 110 s beside the suite: the test would
// time the disk, not the walk.
inline void scratchInMemory() {
    struct statfs fs;
    if (statfs("/dev/shm", &fs) == 0 && fs.f_type == TMPFS_MAGIC && access("/dev/shm", W_OK | X_OK) == 0)
        setenv("TMPDIR", "/dev/shm", 1);
}

// A chain of `levels` directories "d" below root, a file "f" at every
// hundredth level; made by descriptor, since no path could name the bottom.
inline bool makeChain(const std::string& root, int levels) {
    int fd = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (int i = 0; fd >= 0 && i < levels; ++i) {
        if (i % 100 == 0) {
            int f = openat(fd, "f", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
            if (f >= 0)
                close(f);
        }
        int next = mkdirat(fd, "d", 0755) == 0 ? openat(fd, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
        close(fd);
        fd = next;
    }
    if (fd < 0)
        return false;
    close(fd);
    return true;
}

}  // namespace removertest

#endif
