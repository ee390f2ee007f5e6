// Settings tree nodes: creation, appends, release and the node's own fields.

#include <cstdlib>
#include <cstring>

#include "setup/text/SettingsTree.h"
#include "setup/text/SettingsTreeInternal.h"

namespace settings_tree {

namespace {

// Makes room for one more element in each of the parallel arrays; capacity
// doubles so that appending n elements costs O(n) overall.
template <typename A>
bool reserveOne(int count, int& capacity, A** array) {
    // A full array shows as count equal to capacity, so a zeroed node or list takes this path on
    // its first append. Growth runs 4, 8, 16: the ninth element finds count 8 at capacity 8 and
    // moves the array to 16.
    if (count < capacity)
        return true;
    int next = capacity < 4 ? 4 : capacity * 2;
    A* grown = static_cast<A*>(realloc(*array, sizeof(A) * static_cast<size_t>(next)));
    // A failed realloc leaves the old block alive, and *array still points to it with count and
    // capacity unchanged, so the owner stays whole.
    if (!grown)
        return false;
    *array = grown;
    capacity = next;
    return true;
}

template <typename A, typename B>
bool reserveOne(int count, int& capacity, A** first, B** second) {
    if (count < capacity)
        return true;
    int next = capacity < 4 ? 4 : capacity * 2;
    A* a = static_cast<A*>(realloc(*first, sizeof(A) * static_cast<size_t>(next)));
    if (!a)
        return false;
    *first = a;
    B* b = static_cast<B*>(realloc(*second, sizeof(B) * static_cast<size_t>(next)));
    if (!b)
        return false;  // first grew; capacity stays, so the next try grows again
    *second = b;
    // One capacity speaks for both arrays, so it rises only once both have the room.
    capacity = next;
    return true;
}

// Heap copy of the `n` bytes at s, then a zero byte; null when out of memory.
char* heapCopy(const char* s, size_t n) {
    char* copy = static_cast<char*>(malloc(n + 1));
    if (copy) {
        memcpy(copy, s, n);
        copy[n] = '\0';
    }
    return copy;
}

}  // namespace

char* dupString(const char* s) {
    size_t n = strlen(s) + 1;
    char* copy = static_cast<char*>(malloc(n));
    if (copy)
        memcpy(copy, s, n);
    return copy;
}

ADM_piTree* newNode(int format) {
    // The zero bytes matter: null arrays with zero counts are what reserveOne grows from and
    // ADM_pi_done releases, so an empty node needs no other setup.
    ADM_piTree* node = static_cast<ADM_piTree*>(calloc(1, sizeof(ADM_piTree)));
    if (node)
        node->format = format;
    return node;
}

// Appends without looking for an equal name, so a repeated name gives a second pair behind the
// first. The count rises last; whatever fails before that leaves the visible pairs as they were.
void appendValue(ADM_piTree* node, const char* name, const char* value) {
    if (!name || !*name || !value)
        return;
    if (!reserveOne(node->nameCount, node->nameCapacity, &node->names, &node->values))
        return;
    char* n = dupString(name);
    char* v = dupString(value);
    if (!n || !v) {
        free(n);
        free(v);
        return;
    }
    node->names[node->nameCount] = n;
    node->values[node->nameCount] = v;
    ++node->nameCount;
}

void appendCapability(ADM_piTree* node, const char* name, const char* text) {
    if (!name || !*name)
        return;
    if (!reserveOne(node->capCount, node->capCapacity, &node->capNames, &node->capValues))
        return;
    char* n = dupString(name);
    if (!n)
        return;
    node->capNames[node->capCount] = n;
    // Letters fold but lengths must match: "TRUE" gives 1, while "true " with a blank, "yes" and
    // null all give 0.
    node->capValues[node->capCount] = (text && foldEqual(text, "true")) ? 1 : 0;
    ++node->capCount;
}

void appendReadValue(ADM_piTree* node, ADM_piTree* store, const char* name, size_t nameLength, const char* value,
                     size_t valueLength) {
    if (nameLength == 0)
        return;
    if (!reserveOne(node->nameCount, node->nameCapacity, &node->names, &node->values))
        return;
    // A line's name and value usually share one reservation.
    char* n = reserveNodeText(store, nameLength + valueLength + 2);
    // With name "Port" and value "389" the reservation is 4 + 3 + 2 = 9 bytes: the name at 0, its
    // zero byte at 4, the value at 5 and the last zero byte at 8.
    char* v = nullptr;
    if (n) {
        memcpy(n, name, nameLength);
        n[nameLength] = '\0';
        v = n + nameLength + 1;
        memcpy(v, value, valueLength);
        v[valueLength] = '\0';
    } else {
        // Without room for both together, each text tries the chunks alone, so one may end up
        // there and the other on the heap. That is why the two places are recorded separately.
        n = storeNodeText(store, name, nameLength);
        v = storeNodeText(store, value, valueLength);
    }
    // Taken before the heap fallback, since afterwards a non-null pointer no longer tells where
    // the text lives.
    bool nameHere = n != nullptr;
    bool valueHere = v != nullptr;
    if (!n)
        n = heapCopy(name, nameLength);
    if (!v)
        v = heapCopy(value, valueLength);
    // Texts left behind in the chunks go with the node.
    if (!n || !v || !markStoredPair(node, node->nameCount, nameHere, valueHere)) {
        // Only a heap copy may go to free; a chunk text lies inside a larger block and is not an
        // allocation of its own.
        if (!nameHere)
            free(n);
        if (!valueHere)
            free(v);
        return;
    }
    node->names[node->nameCount] = n;
    node->values[node->nameCount] = v;
    ++node->nameCount;
}

void appendReadCapability(ADM_piTree* node, ADM_piTree* store, const char* name, size_t nameLength, const char* text) {
    if (nameLength == 0)
        return;
    if (!reserveOne(node->capCount, node->capCapacity, &node->capNames, &node->capValues))
        return;
    // Only the name needs storage, as the text is reduced to 0 or 1 below.
    char* n = storeNodeText(store, name, nameLength);
    bool nameHere = n != nullptr;
    if (!n)
        n = heapCopy(name, nameLength);
    if (!n || !markStoredCapability(node, node->capCount, nameHere)) {
        if (!nameHere)
            free(n);
        return;
    }
    node->capNames[node->capCount] = n;
    node->capValues[node->capCount] = (text && foldEqual(text, "true")) ? 1 : 0;
    ++node->capCount;
}

ADM_piList* findList(const ADM_piTree* node, const char* name) {
    if (!name)
        return nullptr;
    int i = indexedList(node, name);
    // The pointer leads into the node's list array, which appendList may move; don't hold it
    // across an append of another list.
    return i < 0 ? nullptr : &node->lists[i];
}

ADM_piList* obtainList(ADM_piTree* node, const char* name) {
    // appendList makes no such check, so this is what keeps nameless lists from being made on
    // demand.
    if (!name || !*name)
        return nullptr;
    if (ADM_piList* found = findList(node, name))
        return found;
    return appendList(node, name);
}

ADM_piList* appendList(ADM_piTree* node, const char* name) {
    if (!reserveOne(node->listCount, node->listCapacity, &node->lists))
        return nullptr;
    char* n = dupString(name);
    if (!n)
        return nullptr;
    ADM_piList* list = &node->lists[node->listCount++];
    // The array came from realloc, so the new slot holds arbitrary bytes; the items, index and
    // arena must start out null.
    memset(list, 0, sizeof(*list));
    list->name = n;
    return list;
}

void addListItem(ADM_piTree* node, const char* listName, const char* item) {
    if (!item)
        return;
    if (ADM_piList* list = obtainList(node, listName))
        addUniqueListItem(list, item);
}

void addListItems(ADM_piTree* node, const char* listName, char* const* items) {
    // Items go in after the lookup, so the list is made only when one comes.
    ADM_piList* list = nullptr;
    for (; *items; ++items) {
        // If no list can be had, for a null or empty name or for lack of memory, no later item
        // could be added either. Once found, the pointer stays good through the loop, because
        // adding items does not touch the node's list array.
        if (!list && !(list = obtainList(node, listName)))
            return;
        addUniqueListItem(list, *items);
    }
}

// Cuts the line in place and returns its new length: "ab \r\n" becomes "ab" and gives 2, and a
// line of blanks alone becomes empty and gives 0.
int trimTrailingSpace(char* line) {
    size_t n = strlen(line);
    while (n > 0 && isWhite(line[n - 1]))
        --n;
    line[n] = '\0';
    return static_cast<int>(n);
}

bool adoptListItem(ADM_piList* list, char* text, bool inArena) {
    if (!reserveOne(list->itemCount, list->itemCapacity, &list->items))
        return false;
    // The mark is made for the slot about to be filled, before the count rises, so a failure
    // leaves the text with the caller.
    if (!markItemSource(list, static_cast<size_t>(list->itemCount), inArena))
        return false;
    list->items[list->itemCount++] = text;
    return true;
}

bool appendListItem(ADM_piList* list, const char* item) {
    char* copy = dupString(item);
    if (!copy)
        return false;
    if (!adoptListItem(list, copy)) {
        free(copy);
        return false;
    }
    // Comes after the item is stored, because the index records a position that must already hold
    // its text.
    noteAppendedItem(list, list->itemCount - 1);
    return true;
}

void releaseList(ADM_piList* list) {
    free(list->name);
    // The texts go before the array, which holds the only pointers to the heap ones.
    releaseItemTexts(list);
    free(list->items);
    dropListIndex(list);
    memset(list, 0, sizeof(*list));
}

}  // namespace settings_tree

using namespace settings_tree;

void ADM_pi_done(ADM_piTree* tree) {
    if (!tree)
        return;
    free(tree->timeStamp);
    // Must precede the release of the arrays, through which the heap texts are found. For a tree
    // read from a file, the root's chunks may also hold texts of its sections, so from here on
    // those sections can be released but their names and values no longer read.
    releaseNodeTexts(tree);
    free(tree->names);
    free(tree->values);
    free(tree->capNames);
    free(tree->capValues);
    for (int i = 0; i < tree->listCount; ++i)
        releaseList(&tree->lists[i]);
    free(tree->lists);
    forgetNameIndexes(tree);
    for (int i = 0; i < tree->sectionCount; ++i) {
        // Recurses, so one call on the root releases every level; a section's node must not be
        // released separately while its parent still lists it.
        ADM_pi_done(tree->sections[i].node);
        free(tree->sections[i].name);
    }
    free(tree->sections);
    free(tree);
}

void ADM_pi_setFormat(ADM_piTree* tree, int format) {
    if (tree)
        tree->format = format;
}

char* ADM_pi_when(const ADM_piTree* tree) { return tree ? tree->timeStamp : nullptr; }

void ADM_pi_timeStamp(ADM_piTree* tree, const char* text) {
    if (!tree || !text)
        return;
    // Copied before the old text is freed, so `text` may be the current stamp itself, and running
    // out of memory keeps the old one.
    char* copy = dupString(text);
    if (!copy)
        return;
    free(tree->timeStamp);
    tree->timeStamp = copy;
}

// An existing section of the same name is not reused: the new one is added behind it and becomes
// the one ADM_pi_section finds. The returned node still belongs to `tree`, and its address
// survives growth of the section array, as nodes are blocks of their own.
ADM_piTree* ADM_pi_addSection(ADM_piTree* tree, const char* name) {
    if (!tree || !name)
        return nullptr;
    if (!reserveOne(tree->sectionCount, tree->sectionCapacity, &tree->sections))
        return nullptr;
    char* n = dupString(name);
    ADM_piTree* node = newNode(0);
    if (!n || !node) {
        free(n);
        // A plain free is enough here, since a fresh node owns nothing yet.
        free(node);
        return nullptr;
    }
    tree->sections[tree->sectionCount].name = n;
    tree->sections[tree->sectionCount].node = node;
    ++tree->sectionCount;
    return node;
}
