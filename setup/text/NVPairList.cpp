// NVPair: lists.

#include "setup/text/NVPair.h"

#include <cstdlib>
#include <cstring>

#include "setup/text/SettingsTree.h"
#include "setup/text/SettingsTreeInternal.h"

// Callable from const readers because only the tree behind document_ changes, not the pointer. A
// pair "hosts" with the value "a, b" becomes the list items "a" and "b", and the pair is removed.
void NVPair::convertPair(const char* list) const {
    // Most documents that hold lists (entries' attribute sets) hold no pairs.
    if (document_ && list && document_->nameCount > 0)
        ADM_pi_2List(document_, list);
}

void NVPair::add(const char* list, const char* item) {
    if (!list || !item || !document_)
        return;
    // Converting first brings the pieces of a pair with this name into the same list as the new
    // item.
    convertPair(list);
    ADM_pi_setCapability(document_, list, item);
}

void NVPair::add(const char* list, const QVString& item) { add(list, item.data()); }

void NVPair::add(const char* list, char** items) {
    if (!list || !items || !document_)
        return;
    convertPair(list);
    settings_tree::addListItems(document_, list, items);
}

void NVPair::add(const char* section, const char* list, const char* item) {
    if (!section)
        return;
    // The view shares the section's node, so the item stays in the document once the view is
    // deleted.
    if (NVPair* view = createSection(section)) {
        view->add(list, item);
        delete view;
    }
}

void NVPair::add(const char* section, const char* list, const QVString& item) { add(section, list, item.data()); }

void NVPair::add(const char* section, const char* list, char** items) {
    if (!section)
        return;
    if (NVPair* view = createSection(section)) {
        view->add(list, items);
        delete view;
    }
}

Bool NVPair::inList(const char* list, const char* item) const {
    if (!list || !item || !document_)
        return 0;
    convertPair(list);
    return ADM_pi_canDo(document_, list, item) > 0 ? 1 : 0;
}

// Leaves the document unchanged: a name held only as a pair is not reported until another list
// call has converted it. A count of 0 also gives false.
Bool NVPair::listExists(const char* list) const {
    if (!list || !document_)
        return 0;
    char** items = nullptr;
    return ADM_pi_list(document_, list, &items) > 0 ? 1 : 0;
}

int NVPair::numListItems(const char* list) const {
    if (!list || !document_)
        return 0;
    convertPair(list);
    char** items = nullptr;
    int count = ADM_pi_list(document_, list, &items);
    // A negative result from the lookup is reported as no items.
    return count > 0 ? count : 0;
}

char** NVPair::getListItems(const char* list) const {
    if (!list || !document_)
        return nullptr;
    convertPair(list);
    char** items = nullptr;
    int count = ADM_pi_list(document_, list, &items);
    if (count <= 0)
        return nullptr;
    // The extra slot ends the array with a null pointer, which is how freeListItems finds the end
    // without a count. calloc clears the slots, so a partly filled array is terminated too.
    char** copy = static_cast<char**>(calloc(static_cast<size_t>(count) + 1, sizeof(char*)));
    if (!copy)
        return nullptr;
    for (int i = 0; i < count; ++i) {
        copy[i] = strdup(items[i]);
        if (!copy[i]) {
            // Slots not yet filled are null, so this frees just the strings copied so far and the
            // array.
            freeListItems(copy);
            return nullptr;
        }
    }
    return copy;
}

void NVPair::freeListItems(char** items) {
    if (!items)
        return;
    for (char** p = items; *p; ++p)
        free(*p);
    free(items);
}

char* NVPair::getListItem(const char* list, int index) const {
    if (!list || index < 0 || !document_)
        return nullptr;
    convertPair(list);
    char** items = nullptr;
    int count = ADM_pi_list(document_, list, &items);
    // Since index is at least 0, this also covers a count of zero or below, before items is used.
    if (index >= count)
        return nullptr;
    return items[index];
}

void NVPair::delList(const char* list) {
    if (!list || !document_)
        return;
    // A pair of this name has to go as well; left in place, the next list call would convert it
    // and bring the list back.
    convertPair(list);
    ADM_pi_delList(document_, list);
}

void NVPair::delListItem(const char* list, const char* item) {
    if (!list || !item || !document_)
        return;
    // The item may so far exist only as a piece of a pair's text, where it could not be removed
    // singly.
    convertPair(list);
    ADM_pi_delCapability(document_, list, item);
}

int NVPair::numList() const { return document_ ? document_->listCount : 0; }

char* NVPair::list(int index) const {
    if (!document_ || index < 0 || index >= document_->listCount)
        return nullptr;
    return document_->lists[index].name;
}
