// Single keys of answer files (".inf" settings documents in format 1). The
// section "General" stands for the document's top level.
#ifndef SETUP_UTIL_INFFILE_H
#define SETUP_UTIL_INFFILE_H

#include "setup/text/QVString.h"  // Bool

// The value of `key` in `section` of `path`, or a copy of `dflt` (null for a
// null `dflt`) when the file, the section or the key is missing. Here only
// "General" itself names the top level. Release with setupFree.
char* setupGetInfString(const char* section, const char* key, const char* dflt, const char* path);
// The value as a decimal integer, else `dflt`. "General" in any case names
// the top level.
int setupGetInfInt(const char* section, const char* key, int dflt, const char* path);
// Sets `key` in `section` (created when missing; "General" in any case is the
// top level) and writes the document back. A missing file counts as empty.
Bool setupWriteInfString(const char* section, const char* key, const char* value, const char* path);
Bool setupWriteInfInt(const char* section, const char* key, int value, const char* path);

#endif
