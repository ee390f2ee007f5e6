#ifndef REMOVER_REMOVEDIRECTORY_H
#define REMOVER_REMOVEDIRECTORY_H

// Removes the tree at path as far as it can. A plain file given as the root
// stays; a root that is a link is never followed, so nothing is removed
// through it. Links inside the tree are unlinked, never followed, and the
// walk stays on the root's mount: a mount point inside is left in place.
// What cannot be removed is named on standard error.
void _remove_directory(const char* path);

enum class TreeRemoval {
    Gone,           // nothing is left at path (also when there was nothing)
    NotADirectory,  // a plain file, or a link to one, stays: it is no instance
    RootIsLink,     // a link to a directory stays; nothing was removed
    Incomplete,     // something stays; each part is named on standard error
};

// The same walk, telling what it achieved.
[[nodiscard]] TreeRemoval removeInstanceTree(const char* path);

// True when the path's file information (which follows links) says directory.
bool _is_directory(const char* path);

#endif
