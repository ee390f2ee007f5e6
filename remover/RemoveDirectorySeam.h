#ifndef REMOVER_REMOVEDIRECTORYSEAM_H
#define REMOVER_REMOVEDIRECTORYSEAM_H

// For tests only: called after a directory has been listed and before its
// entries are removed, so a test can change the tree at that moment.
using RemoveListingHook = void (*)(const char* dirPath);
void setRemoveListingHook(RemoveListingHook hook);

#endif
