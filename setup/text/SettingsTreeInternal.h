#ifndef SETUP_TEXT_SETTINGSTREEINTERNAL_H
#define SETUP_TEXT_SETTINGSTREEINTERNAL_H

// Operations shared by the settings tree's reader, writer and editors; not
// part of the library's interface.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "setup/text/SettingsTree.h"

namespace settings_tree {

// Copy of s (s must not be null), or null when out of memory.
char* dupString(const char* s);

// Empty node of the given format, or null when out of memory.
ADM_piTree* newNode(int format);

// Space, tab, line feed, vertical tab, form feed, carriage return; a byte of
// 0x80 or above never is.
inline bool isWhite(char c) { return c == ' ' || static_cast<unsigned char>(c - '\t') <= '\r' - '\t'; }

// Two words are equal with letters folded when they differ only in bit 5 of
// bytes that are letters in both (one test on one word, as the other then
// holds the same letter).
inline bool foldEqualWord(const char* a, const char* b) {
    const uint64_t ones = 0x0101010101010101ull;
    uint64_t x, y;
    memcpy(&x, a, 8);
    memcpy(&y, b, 8);
    uint64_t differ = x ^ y;
    if (differ == 0)
        return true;
    if (differ & ~(0x20 * ones))
        return false;
    uint64_t lower = x | (0x20 * ones);
    uint64_t low7 = lower & (0x7f * ones);
    uint64_t atLeastA = low7 + (0x80 - 'a') * ones;
    uint64_t pastZ = low7 + (0x80 - 'z' - 1) * ones;
    uint64_t letter = atLeastA & ~pastZ & ~lower & (0x80 * ones);
    return (differ & ~(letter >> 2)) == 0;
}

// Equality of the first n bytes of a and b, both at least n bytes long, with
// ASCII letters folded.
inline bool foldEqualN(const char* a, const char* b, size_t n) {
    if (n >= 8) {
        size_t i = 0;
        for (; i + 8 < n; i += 8)
            if (!foldEqualWord(a + i, b + i))
                return false;
        // The last word overlaps the one before; bytes compared twice still agree.
        return foldEqualWord(a + n - 8, b + n - 8);
    }
    for (size_t i = 0; i < n; ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]);
        unsigned char y = static_cast<unsigned char>(b[i]);
        if (x == y)
            continue;
        // Only a letter and its other case differ by the 0x20 bit alone.
        unsigned lower = x | 0x20u;
        if (lower != (y | 0x20u) || lower < 'a' || lower > 'z')
            return false;
    }
    return true;
}

// Equality as strcasecmp in the "C" locale gives it: only ASCII letters fold,
// whatever locale the process has set, so names compare alike everywhere and
// the list index agrees. The lengths go first so that the word compare stays
// inside both strings.
inline bool foldEqual(const char* a, const char* b) {
    size_t n = strlen(a);
    return strlen(b) == n && foldEqualN(a, b, n);
}

void appendValue(ADM_piTree* node, const char* name, const char* value);
void appendCapability(ADM_piTree* node, const char* name, const char* text);
// The reader's appendValue and appendCapability: the texts, given with their
// lengths, are copied into the chunks of `store` where they fit, which is
// `node` or a node that holds it (the document's root, so that one chain of
// chunks serves every section).
void appendReadValue(ADM_piTree* node, ADM_piTree* store, const char* name, size_t nameLength, const char* value,
                     size_t valueLength);
void appendReadCapability(ADM_piTree* node, ADM_piTree* store, const char* name, size_t nameLength, const char* text);

// A chunk of texts: this header, then `size` bytes of which `used` are
// taken. The chunks of one owner form a chain, newest first.
struct TextChunk {
    TextChunk* next;
    size_t size;
    size_t used;
    char* text() { return reinterpret_cast<char*>(this + 1); }
};
// Text bytes of a full-size chunk; released full-size chunks wait in a small
// per-thread cache for reuse.
const size_t kFullChunk = (size_t{64} << 10) - sizeof(TextChunk);
// A new empty chunk of `size` text bytes in front of `head`, or null.
TextChunk* pushChunk(TextChunk* head, size_t size);
// Releases a whole chain.
void releaseChunks(TextChunk* head);

// Copy of `text` (`length` bytes, then a zero byte) in the node's chunks, or
// null when it should take a heap block instead.
char* storeNodeText(ADM_piTree* node, const char* text, size_t length);
// `need` bytes in the node's chunks, or null as for storeNodeText.
char* reserveNodeText(ADM_piTree* node, size_t need);
// Records where the texts of pair or capability `position` live; false
// when out of memory. Positions not marked hold heap blocks.
[[nodiscard]] bool markStoredPair(ADM_piTree* node, int position, bool nameHere, bool valueHere);
[[nodiscard]] bool markStoredCapability(ADM_piTree* node, int position, bool nameHere);
// Replace a text of pair or capability `position` by `text` (malloc'ed, or
// null), releasing the old one wherever it lives.
void adoptPairName(ADM_piTree* node, int position, char* text);
void adoptPairValue(ADM_piTree* node, int position, char* text);
void adoptCapabilityName(ADM_piTree* node, int position, char* text);
// Releases pair `position` and closes the gap.
void removePairAt(ADM_piTree* node, int position);
// Releases every pair and capability text and the node's chunks.
void releaseNodeTexts(ADM_piTree* node);
ADM_piList* findList(const ADM_piTree* node, const char* name);
// The first pair or list of that name, or -1 (SettingsNameIndex.cpp).
int indexedPair(const ADM_piTree* tree, const char* name);
int indexedList(const ADM_piTree* tree, const char* name);
// After pairs or lists were removed or renamed, and when the node goes.
void forgetNameIndexes(ADM_piTree* tree);
ADM_piList* obtainList(ADM_piTree* node, const char* name);
// Appends a new empty list without looking for one of that name.
ADM_piList* appendList(ADM_piTree* node, const char* name);
void addListItem(ADM_piTree* node, const char* listName, const char* item);
// addListItem for each item of a null-terminated array, in order, with one
// lookup of the list.
void addListItems(ADM_piTree* node, const char* listName, char* const* items);
// Appends a copy of an item without looking for an equal one (copying a
// list); false when out of memory.
bool appendListItem(ADM_piList* list, const char* item);
// Appends `text` as it is, without recording it in the list's index: a
// malloc'ed text, or with inArena one from arenaCopy. The list owns it only
// when this returns true.
bool adoptListItem(ADM_piList* list, char* text, bool inArena = false);
// Copy of `item` (`length` bytes) in the list's chunks, or null when the
// text should take a heap block instead.
char* arenaCopy(ADM_piList* list, const char* item, size_t length);
// Records where the text of item `position` lives; false when out of memory.
bool markItemSource(ADM_piList* list, size_t position, bool inArena);
// Accounts for an arenaCopy text that did not make it into the list.
void giveUpArenaText(ADM_piList* list, const char* text);
// Releases the text of item `position` (the slot itself stays).
void releaseItemText(ADM_piList* list, int position);
// Releases item `position` and closes the gap.
void removeItemAt(ADM_piList* list, int position);
// Releases every item text and the list's chunks.
void releaseItemTexts(ADM_piList* list);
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
