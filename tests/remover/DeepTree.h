// Trees deeper than any path can name, for the walk's tests.
#ifndef QV_TESTS_REMOVER_DEEPTREE_H
#define QV_TESTS_REMOVER_DEEPTREE_H

#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace removertest {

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
