/*
 * Reports the space open to unprivileged users in KiB; 0 also stands for a null path or a failed
 * query.
 */
#include "setup/util/SetupFiles.h"

#include <sys/statvfs.h>

unsigned setupGetDiskFreeSpace(const char* path) {
    struct statvfs fs;
    if (path == nullptr || statvfs(path, &fs) != 0)
        return 0;
    // f_bavail counts units of f_frsize; f_bsize is only the fallback.
    double block = fs.f_frsize != 0 ? static_cast<double>(fs.f_frsize) : static_cast<double>(fs.f_bsize);
    double kib = static_cast<double>(fs.f_bavail) * block / 1024.0;
    // Capped because converting a double beyond the range of unsigned is undefined.
    if (kib >= 4294967295.0)
        return 4294967295u;
    return static_cast<unsigned>(kib);
}
