#include "setup/util/SetupMemory.h"

#include <cstdlib>
#include <cstring>

void setupFree(void* p) { free(p); }

void* setupMalloc(unsigned size) {
    // malloc(0) may answer null, which callers would take for a failure
    return malloc(size != 0 ? size : 1);
}

char* setupStrdup(const char* s) { return s != nullptr ? strdup(s) : nullptr; }

void qvSetupFree(void* p) { setupFree(p); }
