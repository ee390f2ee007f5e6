/*
 * Reads a directory in one pass with getdents64 into three parallel stores: the names end to end
 * in one string, where each starts, and its type. Entry i of one belongs to entry i of the others.
 */
#include "remover/TreeListing.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <unistd.h>

int TreeListing::read(int fd) {
    names_.clear();
    offsets_.clear();
    types_.clear();
    // Straight from the descriptor: no second descriptor as a DIR stream would take.
    alignas(dirent64) char buf[32768];
    for (;;) {
        ssize_t got = getdents64(fd, buf, sizeof buf);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return errno;
        if (got == 0)
            return 0;
        for (ssize_t at = 0; at < got;) {
            const auto* e = reinterpret_cast<const dirent64*>(buf + at);
            at += e->d_reclen;
            const char* n = e->d_name;
            if (n[0] == '.' && (n[1] == '\0' || (n[1] == '.' && n[2] == '\0')))
                continue;
            // An offset stays right when names_ grows and moves, where a pointer into it would
            // not.
            offsets_.push_back(static_cast<uint32_t>(names_.size()));
            names_.append(n, strlen(n) + 1);
            types_.push_back(e->d_type);
        }
    }
}
