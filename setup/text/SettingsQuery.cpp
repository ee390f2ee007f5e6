// Queries on a settings tree.

#include "setup/text/SettingsTree.h"
#include "setup/text/SettingsTreeInternal.h"

using namespace settings_tree;

// Answers come straight from the tree: the pointer is the stored value itself, so callers must not
// free it or use it once the pair changes. Although `tree` is const, the lookup may build or
// extend a name index in it, so concurrent queries need a lock.
char* ADM_pi_value(const ADM_piTree* tree, const char* name) {
    if (!tree || !name)
        return nullptr;
    int i = indexedPair(tree, name);
    return i < 0 ? nullptr : tree->values[i];
}

// Gives -1 for an unknown name, and 0 for a capability that is off or a list lacking `item`.
int ADM_pi_canDo(const ADM_piTree* tree, const char* name, const char* item) {
    if (!tree || !name)
        return -1;
    if (!item) {
        for (int i = 0; i < tree->capCount; ++i)
            if (foldEqual(tree->capNames[i], name))
                return tree->capValues[i] ? 1 : 0;
        return -1;
    }
    const ADM_piList* list = findList(tree, name);
    if (!list)
        return -1;
    return findListItem(list, item) >= 0 ? 1 : 0;
}

int ADM_pi_list(const ADM_piTree* tree, const char* name, char*** items) {
    if (!tree)
        return -1;
    const ADM_piList* list = findList(tree, name);
    if (!list)
        return -1;
    // Lends the list's own array; when no list matches, `*items` keeps its old value.
    if (items)
        *items = list->items;
    return list->itemCount;
}

ADM_piTree* ADM_pi_section(const ADM_piTree* tree, const char* name) {
    if (!tree || !name)
        return nullptr;
    // Searching backwards lets the last of equal names win: among "a", "b", "A", asking for "a"
    // gives position 2.
    for (int i = tree->sectionCount - 1; i >= 0; --i)
        if (foldEqual(tree->sections[i].name, name))
            return tree->sections[i].node;
    return nullptr;
}

ADM_piTree* ADM_pi_nsection(const ADM_piTree* tree, int index) {
    if (!tree || index < 0 || index >= tree->sectionCount)
        return nullptr;
    return tree->sections[index].node;
}

char* ADM_pi_sectName(const ADM_piTree* tree, int index) {
    if (!tree || index < 0 || index >= tree->sectionCount)
        return nullptr;
    return tree->sections[index].name;
}
