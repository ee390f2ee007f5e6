#ifndef REMOVER_REMOVEDIRECTORY_H
#define REMOVER_REMOVEDIRECTORY_H

// Removes the tree at path as far as it can. A plain file given as the root
// stays; a root that is a link to a directory has its contents removed while
// the link and the directory stay. Links inside the tree are unlinked, never
// followed. What cannot be removed is named on standard error.
void _remove_directory(const char* path);

// True when the path's file information (which follows links) says directory.
bool _is_directory(const char* path);

#endif
