// Reading a small settings file whole, refusing what is not one: a FIFO
// (which would block the reader for good), a device such as /dev/zero (which
// never ends), a directory, or a file past the size limit.
#ifndef SETUP_UTIL_REGULARFILE_H
#define SETUP_UTIL_REGULARFILE_H

#include <cstddef>
#include <string>

// The largest settings file read: 1 MiB.
const size_t kSetupMaxSettingsFile = size_t{1} << 20;

enum class FileRead {
    Read,        // `content` holds the whole file
    Missing,     // no such file
    NotRegular,  // a FIFO, device, socket or directory (links are followed)
    TooLarge,    // larger than the limit; nothing of it was read
    Failed       // it could not be opened or read
};

// Opens `path` without blocking, checks its type and size on the open file,
// then reads at most `maxBytes`.
[[nodiscard]] FileRead setupReadRegularFile(const char* path, std::string& content,
                                            size_t maxBytes = kSetupMaxSettingsFile);

#endif
