// Text files of "key value" lines, such as the server root's configuration
// files.
#ifndef SETUP_UTIL_KEYVALUEFILE_H
#define SETUP_UTIL_KEYVALUEFILE_H

// The value of the first line that begins with `key` (case-sensitive): the
// rest of the line after one `separator` character (or, for a longer
// separator, its first token split at the separator's characters), trimmed
// of white space. Null when the file or the key is missing. Release with
// setupFree. Only a regular file of at most kSetupMaxSettingsFile bytes is
// read (setup/util/RegularFile.h); any other gives null.
char* setupGetFileString(const char* key, const char* separator, const char* path);
// The value as a decimal integer, -1 when there is none.
int setupGetFileInt(const char* key, const char* separator, const char* path);

// Rewrites `path`: every line that begins with keys[i] (ignoring case) is
// replaced by lines[i]; the lines of keys found nowhere are appended. Other
// lines are kept byte for byte. `lines` is null-terminated and `keys` has an
// entry for each line. A missing file is created. 0 on success, 1 the file
// cannot be read (also when it is no regular file or is larger than
// kSetupMaxSettingsFile), 2 it cannot be written, 3 out of memory; on 1 and 3 the
// file is unchanged.
[[nodiscard]] int setupFileUpdateLines(const char** keys, const char** lines, const char* path);

#endif
