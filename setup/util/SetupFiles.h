// Files and directories: walks, deletion, creation, tests, free space.
#ifndef SETUP_UTIL_SETUPFILES_H
#define SETUP_UTIL_SETUPFILES_H

#include "setup/text/QVString.h"  // Bool

// Walks list the entries of `dir` other than "." and "..", one per call:
// `next` 0 starts a walk (abandoning an unfinished one), later calls pass a
// non-zero `next`. Each call copies a name into `name` (room for a full file
// name) and returns 1; at the end, or when `dir` cannot be opened, 0. Each
// function keeps one process-wide stream: no threads, no nested walks.
int setupGetNextFileInDirectory(int next, const char* dir, char* name);
// As above, only directories, and only names beginning with `prefix` when it
// is not null.
int setupGetNextSubDirectory(int next, const char* dir, char* name, const char* prefix);

// Deletes a directory tree, or `path` itself when it is no directory.
// Symbolic links are removed, never followed. 0 on success, else -1.
[[nodiscard]] int setupDeleteDir(const char* path);
// True when `dir` opens and holds nothing but "." and "..".
Bool setupIsDirEmpty(const char* dir);
Bool setupFileExists(const char* path);
Bool setupDirExists(const char* path);
// Creates `path` and its missing parents with `mode`: 0, -1 mkdir failed, -2 a
// component exists and is no directory, -3 the directory is not writable.
[[nodiscard]] int setupCreateDir(const char* path, int mode);
// Copies `in` to `out` (room for strlen(in)+1) with every "/" and "\" turned
// into "\" (toBackslash non-zero) or "/". False for a null `in`.
Bool setupConvertPathSlashes(const char* in, char* out, int toBackslash);
// Free space for unprivileged users, in KiB (capped at 4294967295); 0 when the
// file system cannot be queried.
unsigned setupGetDiskFreeSpace(const char* path);

#endif
