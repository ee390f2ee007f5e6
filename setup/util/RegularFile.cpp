#include "setup/util/RegularFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "setup/util/OwnedFd.h"

FileRead setupReadRegularFile(const char* path, std::string& content, size_t maxBytes) {
    content.clear();
    if (!path)
        return FileRead::Failed;
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer
    OwnedFd fd(open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (!fd.ok())
        return errno == ENOENT ? FileRead::Missing : FileRead::Failed;
    struct stat st;
    if (fstat(fd.get(), &st) != 0)
        return FileRead::Failed;
    if (!S_ISREG(st.st_mode))
        return FileRead::NotRegular;
    if (st.st_size < 0 || static_cast<unsigned long long>(st.st_size) > maxBytes)
        return FileRead::TooLarge;
    // the file may grow between the check and the read: read one byte past
    // the limit at most, and refuse it then
    content.resize(static_cast<size_t>(st.st_size));
    size_t have = 0;
    char extra;
    for (;;) {
        char* at = have < content.size() ? &content[have] : &extra;
        size_t want = have < content.size() ? content.size() - have : 1;
        ssize_t n = read(fd.get(), at, want);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return FileRead::Failed;
        if (n == 0)
            break;
        if (at == &extra) {
            if (content.size() >= maxBytes)
                return FileRead::TooLarge;
            content.push_back(extra);
        }
        have += static_cast<size_t>(n);
    }
    content.resize(have);
    return FileRead::Read;
}
