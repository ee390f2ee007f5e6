// Case-insensitive lookup index of a list's items.
//
// Lists can hold very many items (the values of a large group), and every
// append looks for an equal item first, so short lists are scanned and long
// ones get an open-addressing table of item positions keyed by an ASCII
// case-folded hash. The table only accelerates the scan: the first position
// holding an equal item is still the answer.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "setup/text/SettingsTree.h"
#include "setup/text/SettingsTreeInternal.h"

struct ADM_piListIndex {
    struct Slot {
        uint32_t hash;
        int32_t position;  // -1: empty
    };
    std::vector<Slot> slots;  // power of two, at most half full
    size_t used = 0;
};

namespace settings_tree {

namespace {

// Below this size a scan is as fast as hashing.
const int kIndexThreshold = 16;

// ASCII upper case to lower case in all eight bytes of a word at once; bytes
// of 0x80 and above stay as they are, as strcasecmp leaves them.
uint64_t foldWord(uint64_t x)
{
    const uint64_t ones = 0x0101010101010101ull;
    uint64_t low7 = x & (0x7f * ones);
    uint64_t atLeastA = low7 + (0x80 - 'A') * ones;
    uint64_t pastZ = low7 + (0x80 - 'Z' - 1) * ones;
    uint64_t upper = atLeastA & ~pastZ & ~x & (0x80 * ones);
    return x | (upper >> 2);
}

// Word-at-a-time so that a lookup is short enough for the processor to
// overlap its table access with the next lookup's.
uint32_t foldedHash(const char* s)
{
    const uint64_t k = 0xff51afd7ed558ccdull;
    size_t n = strlen(s);
    uint64_t h = 0x9e3779b97f4a7c15ull ^ n;
    for (; n >= 8; s += 8, n -= 8) {
        uint64_t w;
        memcpy(&w, s, 8);
        h = (h ^ foldWord(w)) * k;
        h ^= h >> 29;
    }
    if (n > 0) {
        uint64_t w = 0;
        memcpy(&w, s, n);
        h = (h ^ foldWord(w)) * k;
    }
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ull;
    h ^= h >> 33;
    return static_cast<uint32_t>(h);
}

void insertSlot(ADM_piListIndex* index, uint32_t hash, int position)
{
    size_t mask = index->slots.size() - 1;
    size_t i = hash & mask;
    while (index->slots[i].position >= 0)
        i = (i + 1) & mask;
    index->slots[i] = ADM_piListIndex::Slot{hash, position};
    ++index->used;
}

// Doubles the table. Walking the old table in slot order writes the new one
// almost in order too, so growing a large list stays cache friendly.
bool grow(ADM_piListIndex* index)
{
    std::vector<ADM_piListIndex::Slot> old;
    try {
        old.assign(index->slots.size() * 2, ADM_piListIndex::Slot{0, -1});
    } catch (...) {
        return false;
    }
    old.swap(index->slots);
    index->used = 0;
    for (const ADM_piListIndex::Slot& slot : old)
        if (slot.position >= 0)
            insertSlot(index, slot.hash, slot.position);
    return true;
}

ADM_piListIndex* ensureIndex(ADM_piList* list)
{
    if (list->index)
        return list->index;
    ADM_piListIndex* index = new (std::nothrow) ADM_piListIndex;
    if (!index)
        return nullptr;
    size_t size = 64;
    while (size < static_cast<size_t>(list->itemCount) * 2 + 2)
        size *= 2;
    try {
        index->slots.assign(size, ADM_piListIndex::Slot{0, -1});
    } catch (...) {
        delete index;
        return nullptr;
    }
    for (int i = 0; i < list->itemCount; ++i)
        insertSlot(index, foldedHash(list->items[i]), i);
    list->index = index;
    return index;
}

int scan(const ADM_piList* list, const char* item)
{
    for (int i = 0; i < list->itemCount; ++i)
        if (list->items[i] && foldCompare(list->items[i], item) == 0)
            return i;
    return -1;
}

}  // namespace

namespace {

// Position of the first item equal to `item`, whose folded hash is `hash`.
// Equal items may sit anywhere on the probe chain, so the whole chain is
// looked at; at most half full, chains are short.
int probe(const ADM_piList* list, const ADM_piListIndex* index, const char* item, uint32_t hash)
{
    size_t mask = index->slots.size() - 1;
    int first = -1;
    for (size_t i = hash & mask; index->slots[i].position >= 0; i = (i + 1) & mask) {
        const ADM_piListIndex::Slot& slot = index->slots[i];
        if (slot.hash == hash && (first < 0 || slot.position < first) &&
            foldCompare(list->items[slot.position], item) == 0)
            first = slot.position;
    }
    return first;
}

void record(ADM_piList* list, int position, uint32_t hash)
{
    ADM_piListIndex* index = list->index;
    if ((index->used + 1) * 2 > index->slots.size() && !grow(index)) {
        dropListIndex(list);
        return;
    }
    insertSlot(index, hash, position);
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
    return probe(list, index, item, foldedHash(item));
}

void noteAppendedItem(ADM_piList* list, int position)
{
    if (list->index)
        record(list, position, foldedHash(list->items[position]));
}

bool addUniqueListItem(ADM_piList* list, const char* item)
{
    if (list->itemCount < kIndexThreshold || !ensureIndex(list)) {
        if (scan(list, item) >= 0)
            return false;
        return appendListItem(list, item);
    }
    // One hash serves both the lookup and the index entry.
    uint32_t hash = foldedHash(item);
    if (probe(list, list->index, item, hash) >= 0)
        return false;
    int position = list->itemCount;
    if (!appendListItemUnindexed(list, item))
        return false;
    if (list->index)
        record(list, position, hash);
    return true;
}

void noteRemovingItem(ADM_piList* list, int position)
{
    ADM_piListIndex* index = list->index;
    if (!index)
        return;
    size_t mask = index->slots.size() - 1;
    uint32_t hash = foldedHash(list->items[position]);
    size_t hole = hash & mask;
    while (index->slots[hole].position != position) {
        if (index->slots[hole].position < 0) {
            dropListIndex(list);  // not indexed after all; start afresh
            return;
        }
        hole = (hole + 1) & mask;
    }
    // Backward-shift deletion keeps every chain unbroken without tombstones.
    for (size_t next = (hole + 1) & mask; index->slots[next].position >= 0;
         next = (next + 1) & mask) {
        size_t home = index->slots[next].hash & mask;
        bool stays = hole <= next ? (hole < home && home <= next) : (hole < home || home <= next);
        if (!stays) {
            index->slots[hole] = index->slots[next];
            hole = next;
        }
    }
    index->slots[hole].position = -1;
    --index->used;
    // Items after the removed one move down by one.
    for (ADM_piListIndex::Slot& slot : index->slots)
        if (slot.position > position)
            --slot.position;
}

void dropListIndex(ADM_piList* list)
{
    delete list->index;
    list->index = nullptr;
}

}  // namespace settings_tree
