#ifndef REMOVER_REMOVEDIRECTORY_H
#define REMOVER_REMOVEDIRECTORY_H

#include <string>
#include <vector>

// Removes the tree at path as far as it can. A plain file given as the root
// stays; a root that is a link is never followed, so nothing is removed
// through it. Links inside the tree are unlinked, never followed, and the
// walk stays on the root's mount: a mount point inside is left in place.
// What cannot be removed is named on standard error.
void _remove_directory(const char* path);

enum class TreeRemoval {
    Gone,               // nothing is left at path (also when there was nothing)
    NotADirectory,      // a plain file, or a link to one, stays: it is no instance
    RootIsLink,         // a link to a directory stays; nothing was removed
    EmptiedMountPoint,  // the root is a mount point: it stays, emptied
    Incomplete,         // something stays; each part is named in the problems
};

// What stayed and why, a line each, at most a fixed number of them (the
// last one then counts the rest), and each path shortened in the middle
// when it is very long: a tree of any size or depth gives a short report.
struct TreeProblems {
    std::vector<std::string> lines;
    size_t unnamed = 0;
};

// The same walk, telling what it achieved. It works at any depth with a
// fixed amount of stack and a fixed number of open descriptors.
[[nodiscard]] TreeRemoval removeInstanceTree(const char* path, TreeProblems& problems);

// The problems on standard error, one line each.
void reportTreeProblems(const TreeProblems& problems);

// True when the path's file information (which follows links) says directory.
bool _is_directory(const char* path);

#endif
