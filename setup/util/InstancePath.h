#ifndef SETUP_UTIL_INSTANCEPATH_H
#define SETUP_UTIL_INSTANCEPATH_H

#include <stddef.h>

// An instance lives in WARBLET_ROOT/identifier, and that directory is what
// a removal stops and deletes: these are the rules for its two parts.

// True when s (of len bytes) is one path component: not empty, not "." or
// "..", no "/" and no control character (NUL included).
bool isInstanceId(const char* s, size_t len);

// True when root is an absolute path.
bool isServerRoot(const char* root);

#endif
