// The library's allocation wrappers. Every text that a plain function of the
// library returns is released with setupFree.
#ifndef SETUP_UTIL_SETUPMEMORY_H
#define SETUP_UTIL_SETUPMEMORY_H

void setupFree(void* p);
void* setupMalloc(unsigned size);
char* setupStrdup(const char* s);
void qvSetupFree(void* p);

#endif
