// Comma- or blank-separated name lists such as "a/1.0, b"; a suffix after
// "/" is ignored in comparisons, which ignore case.
#ifndef SETUP_UTIL_NAMELIST_H
#define SETUP_UTIL_NAMELIST_H

#include "setup/text/QVString.h"  // Bool

Bool setupFindNameInList(const char* list, const char* name);
// A copy of `name` for an empty list, a copy of `list` when it holds `name`,
// else `list` + "," + `name`. Release with setupFree.
char* setupAddNameToList(const char* list, const char* name);

#endif
