// Case-insensitive lookup index of a list's items.
//
// Lists can hold very many items (the values of a large group), and every
// append looks for an equal item first, so short lists are scanned and long
// ones get an open-addressing table of item positions keyed by an ASCII
// case-folded hash. The table only accelerates the scan: the first position
// holding an equal item is still the answer.

#include <cstdint>
#include <cstdlib>
#include <strings.h>
#include <vector>

#include "setup/text/SettingsTree.h"
#include "setup/text/SettingsTreeInternal.h"

struct ADM_piListIndex {
    struct Slot {
        uint32_t hash;
        int position;  // -1: empty
    };
    std::vector<Slot> slots;  // size is a power of two, at most half full
    int used = 0;
};

namespace settings_tree {

namespace {

// Below this size a scan is as fast as hashing.
const int kIndexThreshold = 16;

uint32_t foldedHash(const char* s)
{
    uint32_t h = 2166136261u;
    for (; *s; ++s) {
        unsigned char c = static_cast<unsigned char>(*s);
        if (c >= 'A' && c <= 'Z')
            c = static_cast<unsigned char>(c - 'A' + 'a');
        h = (h ^ c) * 16777619u;
    }
    return h;
}

void insertSlot(ADM_piListIndex* index, uint32_t hash, int position)
{
    size_t mask = index->slots.size() - 1;
    size_t i = hash & mask;
    while (index->slots[i].position >= 0)
        i = (i + 1) & mask;
    index->slots[i].hash = hash;
    index->slots[i].position = position;
    ++index->used;
}

// Fills a table with `count` items; false when out of memory.
bool fill(ADM_piListIndex* index, const ADM_piList* list, int count)
{
    size_t size = 64;
    while (size < static_cast<size_t>(count) * 2 + 2)
        size *= 2;
    try {
        index->slots.assign(size, ADM_piListIndex::Slot{0, -1});
    } catch (...) {
        return false;
    }
    index->used = 0;
    // In position order, so equal items sit on a probe chain in that order.
    for (int i = 0; i < count; ++i)
        insertSlot(index, foldedHash(list->items[i]), i);
    return true;
}

ADM_piListIndex* ensureIndex(ADM_piList* list)
{
    if (list->index)
        return list->index;
    ADM_piListIndex* index = new (std::nothrow) ADM_piListIndex;
    if (!index)
        return nullptr;
    if (!fill(index, list, list->itemCount)) {
        delete index;
        return nullptr;
    }
    list->index = index;
    return index;
}

int scan(const ADM_piList* list, const char* item)
{
    for (int i = 0; i < list->itemCount; ++i)
        if (list->items[i] && strcasecmp(list->items[i], item) == 0)
            return i;
    return -1;
}

}  // namespace

int findListItem(const ADM_piList* list, const char* item)
{
    if (!item)
        return -1;
    if (list->itemCount < kIndexThreshold)
        return scan(list, item);
    // The index is a cache; building it does not change what the list holds.
    ADM_piListIndex* index = ensureIndex(const_cast<ADM_piList*>(list));
    if (!index)
        return scan(list, item);
    uint32_t hash = foldedHash(item);
    size_t mask = index->slots.size() - 1;
    for (size_t i = hash & mask; index->slots[i].position >= 0; i = (i + 1) & mask) {
        const ADM_piListIndex::Slot& slot = index->slots[i];
        if (slot.hash == hash && strcasecmp(list->items[slot.position], item) == 0)
            return slot.position;
    }
    return -1;
}

void noteAppendedItem(ADM_piList* list, int position)
{
    ADM_piListIndex* index = list->index;
    if (!index)
        return;
    if (static_cast<size_t>(index->used + 1) * 2 > index->slots.size()) {
        // Doubling keeps the rebuilds amortised O(1) per append.
        if (!fill(index, list, position)) {
            dropListIndex(list);
            return;
        }
        if (static_cast<size_t>(index->used + 1) * 2 > index->slots.size()) {
            dropListIndex(list);
            return;
        }
    }
    insertSlot(index, foldedHash(list->items[position]), position);
}

void dropListIndex(ADM_piList* list)
{
    delete list->index;
    list->index = nullptr;
}

}  // namespace settings_tree
