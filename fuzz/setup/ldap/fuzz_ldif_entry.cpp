// LDIF files of any content, read entry by entry to their end.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "setup/ldap/LdifEntry.h"

namespace {

int memoryFile = -1;
char path[64];

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    memoryFile = memfd_create("ldif", 0);
    if (memoryFile < 0)
        std::abort();
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", memoryFile);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
    if (ftruncate(memoryFile, 0) != 0 || pwrite(memoryFile, data, size, 0) != static_cast<ssize_t>(size))
        std::abort();
    LdifEntry entry(path);
    // Every successful read consumes at least one line, so this ends.
    while (entry.nextEntry() == 0) {
        for (int i = 0; i < entry.numList(); ++i) {
            const char* name = entry.list(i);
            if (!name || !*name)
                std::abort();  // an empty name is never stored
            char** values = entry.getListItems(name);
            NVPair::freeListItems(values);
        }
    }
    return 0;
}
