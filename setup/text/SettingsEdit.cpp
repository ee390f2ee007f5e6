// Changing entries of a settings tree.

#include <cstdlib>
#include <cstring>

#include "setup/text/SettingsTree.h"
#include "setup/text/SettingsTreeInternal.h"

using namespace settings_tree;

namespace {

int findPair(const ADM_piTree* tree, const char* name) { return indexedPair(tree, name); }

// Position of the first capability whose name matches under foldEqual, or -1.
int findCapability(const ADM_piTree* tree, const char* name) {
    for (int i = 0; i < tree->capCount; ++i)
        if (foldEqual(tree->capNames[i], name))
            return i;
    return -1;
}

// Moves the elements after `at` down one place; whatever the element at `at` owned must be
// released beforehand, as it is overwritten. With count 4 and at 1, two elements move and count
// becomes 3; for the last element nothing moves.
template <typename T>
void closeGap(T* array, int& count, int at) {
    memmove(array + at, array + at + 1, sizeof(T) * static_cast<size_t>(count - at - 1));
    --count;
}

void replacePairValue(ADM_piTree* tree, int i, const char* text) {
    // The copy is made before the old value is given up, so `text` may point into that value, and
    // a failed allocation leaves the pair as it was.
    if (char* copy = dupString(text))
        adoptPairValue(tree, i, copy);
}

// Copies before freeing, so `text` may point into the string being replaced. On a failed
// allocation the slot keeps its old string and the result is false.
bool replaceString(char*& slot, const char* text) {
    char* copy = dupString(text);
    if (!copy)
        return false;
    free(slot);
    slot = copy;
    return true;
}

}  // namespace

void ADM_pi_setValue(ADM_piTree* tree, const char* name, const char* value) {
    if (!tree || !name || !value)
        return;
    int i = findPair(tree, name);
    if (i < 0) {
        appendValue(tree, name, value);
        return;
    }
    // Being handed the stored pointer itself means nothing changes, so no copy is made.
    if (tree->values[i] != value)
        replacePairValue(tree, i, value);
}

void ADM_pi_setBoolean(ADM_piTree* tree, const char* name, const char* value) {
    if (!tree || !name || !value)
        return;
    bool isTrue = foldEqual(value, "true");
    // Values other than the two truth words are ignored, and an existing capability keeps its
    // state.
    if (!isTrue && !foldEqual(value, "false"))
        return;
    int i = findCapability(tree, name);
    if (i < 0)
        appendCapability(tree, name, value);
    else
        tree->capValues[i] = isTrue ? 1 : 0;
}

void ADM_pi_setCapability(ADM_piTree* tree, const char* list, const char* item) {
    if (!tree || !list || !item)
        return;
    addListItem(tree, list, item);
}

void ADM_pi_delCapability(ADM_piTree* tree, const char* list, const char* item) {
    if (!tree || !list || !item)
        return;
    ADM_piList* found = findList(tree, list);
    if (!found || found->itemCount == 0)
        return;
    int at = findListItem(found, item);
    if (at < 0)
        return;
    // Must come before the removal, while position `at` still refers to this item.
    noteRemovingItem(found, at);
    removeItemAt(found, at);
}

void ADM_pi_delValue(ADM_piTree* tree, const char* name) {
    if (!tree || !name)
        return;
    int i = findPair(tree, name);
    if (i < 0)
        return;
    removePairAt(tree, i);
}

void ADM_pi_delList(ADM_piTree* tree, const char* name) {
    if (!tree || !name)
        return;
    ADM_piList* found = findList(tree, name);
    if (!found)
        return;
    // `found` points into the lists array, so the difference is its position there.
    int at = static_cast<int>(found - tree->lists);
    // The list's contents are released first, because closing the gap overwrites the record that
    // points to them.
    releaseList(found);
    closeGap(tree->lists, tree->listCount, at);
    // Lists behind the gap have moved down one position, so what was indexed earlier no longer
    // fits.
    forgetNameIndexes(tree);
}

void ADM_pi_delSection(ADM_piTree* tree, const char* name) {
    if (!tree || !name)
        return;
    for (int i = 0; i < tree->sectionCount; ++i) {
        if (foldEqual(tree->sections[i].name, name)) {
            // Node and name are released while the record still holds them. The search ends after
            // this first match.
            ADM_pi_done(tree->sections[i].node);
            free(tree->sections[i].name);
            closeGap(tree->sections, tree->sectionCount, i);
            return;
        }
    }
}

// Splits the pair's value at commas and blanks into items of a list with the same name, then
// removes the pair: "a, b,,c" adds "a", "b" and "c". A value made up of separators adds no item,
// but its pair is still removed.
void ADM_pi_2List(ADM_piTree* tree, const char* name) {
    if (!tree || !name)
        return;
    const char* value = ADM_pi_value(tree, name);
    if (!value)
        return;
    // Adding items never touches the pairs, so the value stays valid here.
    const char* p = value;
    while (*p) {
        while (*p == ',' || *p == ' ')
            ++p;
        // Trailing separators end the scan here, so no empty item is added.
        if (!*p)
            break;
        size_t n = strcspn(p, ", ");
        char* piece = static_cast<char*>(malloc(n + 1));
        if (!piece)
            break;
        memcpy(piece, p, n);
        piece[n] = '\0';
        addListItem(tree, name, piece);
        free(piece);
        p += n;
    }
    // The pair goes last because `value` and `p` point into its text during the loop.
    ADM_pi_delValue(tree, name);
}

// The first kind that matches decides: a pair, then a capability, and otherwise the lists and
// sections together. If a pair and a list are both called "x", the pair alone is renamed.
void ADM_pi_rename(ADM_piTree* tree, const char* from, const char* to) {
    if (!tree || !from || !to)
        return;
    int i = findPair(tree, from);
    if (i >= 0) {
        if (char* copy = dupString(to))
            adoptPairName(tree, i, copy);
        forgetNameIndexes(tree);
        return;
    }
    i = findCapability(tree, from);
    if (i >= 0) {
        if (char* copy = dupString(to))
            adoptCapabilityName(tree, i, copy);
        return;
    }
    // Collect matches before renaming: `from` may point at a name we replace.
    char* key = dupString(from);
    if (!key)
        return;
    for (int j = 0; j < tree->listCount; ++j)
        if (foldEqual(tree->lists[j].name, key))
            replaceString(tree->lists[j].name, to);
    forgetNameIndexes(tree);
    for (int j = 0; j < tree->sectionCount; ++j)
        if (foldEqual(tree->sections[j].name, key))
            replaceString(tree->sections[j].name, to);
    free(key);
}

// Stores the `text` pointer itself, not a copy, so the characters must stay valid while the list
// holds them.
void ADM_pi_replaceListItem(ADM_piList* list, int itemIndex, char* text) {
    if (!list || !text || itemIndex < 0 || itemIndex >= list->itemCount)
        return;
    // Releasing the old text would otherwise free the very string about to be stored.
    if (list->items[itemIndex] == text)
        return;
    releaseItemText(list, itemIndex);
    list->items[itemIndex] = text;
    // The index was built with the old text, so it is dropped after the change.
    dropListIndex(list);
}
