#ifndef SETUP_TEXT_SETTINGSTREEINTERNAL_H
#define SETUP_TEXT_SETTINGSTREEINTERNAL_H

// Operations shared by the settings tree's reader, writer and editors; not
// part of the library's interface.

#include <cstdio>

#include "setup/text/SettingsTree.h"

namespace settings_tree {

// Copy of s (s must not be null), or null when out of memory.
char* dupString(const char* s);

// Empty node of the given format, or null when out of memory.
ADM_piTree* newNode(int format);

bool isWhite(char c);

// strcasecmp in the "C" locale: only ASCII letters fold, whatever locale the
// process has set, so names compare alike everywhere and the list index agrees.
int foldCompare(const char* a, const char* b);

void appendValue(ADM_piTree* node, const char* name, const char* value);
void appendCapability(ADM_piTree* node, const char* name, const char* text);
ADM_piList* findList(const ADM_piTree* node, const char* name);
ADM_piList* obtainList(ADM_piTree* node, const char* name);
// Appends a new empty list without looking for one of that name.
ADM_piList* appendList(ADM_piTree* node, const char* name);
void addListItem(ADM_piTree* node, const char* listName, const char* item);
// Appends a copy of an item without looking for an equal one (copying a
// list); false when out of memory.
bool appendListItem(ADM_piList* list, const char* item);
// The same without recording it in the list's index.
bool appendListItemUnindexed(ADM_piList* list, const char* item);
// Appends a copy of `item` unless an equal one is there; true when added.
bool addUniqueListItem(ADM_piList* list, const char* item);
int trimTrailingSpace(char* line);
void writeNode(const ADM_piTree* node, FILE* stream, int format);

// Position of the first item equal to `item` (strcasecmp), or -1.
int findListItem(const ADM_piList* list, const char* item);
// Records item `position`, just stored, in the list's index if it has one.
void noteAppendedItem(ADM_piList* list, int position);
// Takes item `position`, about to be removed and the gap closed, out of
// the list's index.
void noteRemovingItem(ADM_piList* list, int position);
// Forget the list's index; the next lookup rebuilds it.
void dropListIndex(ADM_piList* list);
// Releases the list's name, items, item array and index.
void releaseList(ADM_piList* list);

}  // namespace settings_tree

#endif
