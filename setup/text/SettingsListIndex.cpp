// Case-insensitive lookup index of a list's items.
//
// Lists can hold very many items (the values of a large group), and every
// append looks for an equal item first, so short lists are scanned and long
// ones get an open-addressing table of item positions keyed by an ASCII
// case-folded hash. The table only accelerates the scan: the first position
// holding an equal item is still the answer.
//
// A slot is one 32-bit word: the low `bits` bits hold position + 1 (0 marks
// an empty slot), the high bits the hash bits above the home index. A probe
// therefore rejects almost every stranger without touching its string, and
// the table takes 4.9 to 9.8 bytes per item, so that even long lists keep
// it in the processor's near caches. The full hashes are kept by position
// for growing and deleting.

#include <cassert>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "setup/text/SettingsTree.h"
#include "setup/text/SettingsTreeInternal.h"

struct ADM_piListIndex {
    uint32_t* slots;   // 2^bits words
    uint32_t* hashes;  // folded hash of each indexed item, by position
    size_t hashCapacity;
    unsigned bits;
    size_t used;  // indexed items: positions 0 .. used-1
};

namespace settings_tree {

namespace {

// Below this size a scan is as fast as hashing.
const int kIndexThreshold = 16;
const unsigned kMinBits = 6;
// Leaves at least four hash bits in a slot; a list this long is scanned.
const unsigned kMaxBits = 28;

uint64_t load64(const char* s) {
    uint64_t w;
    memcpy(&w, s, 8);
    return w;
}

uint32_t load32(const char* s) {
    uint32_t w;
    memcpy(&w, s, 4);
    return w;
}

// Bit 5 of every byte is set before hashing: that maps each ASCII letter to
// its lower case, so texts equal but for case hash alike, in one step per
// word. Other texts that it maps together ("[" and "{") are told apart by
// the compare that follows.
uint64_t caseless(uint64_t w) { return w | 0x2020202020202020ull; }

uint32_t foldedHash(const char* s, size_t n) {
    const uint64_t k = 0xff51afd7ed558ccdull;
    uint64_t h = 0x9e3779b97f4a7c15ull ^ n;
    size_t left = n;
    for (; left > 8; s += 8, left -= 8) {
        h = (h ^ caseless(load64(s))) * k;
        h ^= h >> 29;
    }
    // The last bytes come in whole loads that may overlap ones already
    // taken; the length is in the seed, so equal texts still hash alike.
    uint64_t w;
    if (n >= 8)
        w = load64(s + left - 8);
    else if (n >= 4)
        w = load32(s) | uint64_t{load32(s + n - 4)} << 32;
    else if (n > 0)
        w = static_cast<unsigned char>(s[0]) | static_cast<uint64_t>(static_cast<unsigned char>(s[n / 2])) << 8 |
            static_cast<uint64_t>(static_cast<unsigned char>(s[n - 1])) << 16;
    else
        w = 0;
    h = (h ^ caseless(w)) * k;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ull;
    h ^= h >> 33;
    return static_cast<uint32_t>(h);
}

uint32_t foldedHash(const char* s) { return foldedHash(s, strlen(s)); }

uint32_t maskOf(const ADM_piListIndex* index) { return (uint32_t{1} << index->bits) - 1; }

// Grown once more than 13 of 16 slots are taken. Chains stay short below
// that, and a fuller table keeps a long list's index in the core's own
// cache longer: at 100,000 items, a table grown at three quarters takes
// twice the space and loses most of its lines to other work.
bool full(size_t used, unsigned bits) { return used * 16 > (size_t{13} << bits); }

void insertSlot(ADM_piListIndex* index, uint32_t hash, size_t position) {
    uint32_t mask = maskOf(index);
    uint32_t i = hash & mask;
    while (index->slots[i] != 0)
        i = (i + 1) & mask;
    index->slots[i] = (hash & ~mask) | static_cast<uint32_t>(position + 1);
}

// A fresh table of 2^bits slots holding positions 0 .. used-1.
bool rebuildSlots(ADM_piListIndex* index, unsigned bits) {
    uint32_t* slots = static_cast<uint32_t*>(calloc(size_t{1} << bits, sizeof(uint32_t)));
    if (!slots)
        return false;
    free(index->slots);
    index->slots = slots;
    index->bits = bits;
    for (size_t p = 0; p < index->used; ++p)
        insertSlot(index, index->hashes[p], p);
    return true;
}

bool reserveHashes(ADM_piListIndex* index, size_t count) {
    if (count <= index->hashCapacity)
        return true;
    size_t next = index->hashCapacity < 16 ? 16 : index->hashCapacity * 2;
    while (next < count)
        next *= 2;
    uint32_t* grown = static_cast<uint32_t*>(realloc(index->hashes, next * sizeof(uint32_t)));
    if (!grown)
        return false;
    index->hashes = grown;
    index->hashCapacity = next;
    return true;
}

void releaseIndex(ADM_piListIndex* index) {
    if (!index)
        return;
    free(index->slots);
    free(index->hashes);
    delete index;
}

ADM_piListIndex* ensureIndex(ADM_piList* list) {
    if (list->index)
        return list->index;
    size_t count = static_cast<size_t>(list->itemCount);
    unsigned bits = kMinBits;
    while (full(count + 1, bits))
        ++bits;
    if (bits > kMaxBits)
        return nullptr;
    ADM_piListIndex* index = new (std::nothrow) ADM_piListIndex{nullptr, nullptr, 0, 0, 0};
    if (!index)
        return nullptr;
    if (!reserveHashes(index, count)) {
        releaseIndex(index);
        return nullptr;
    }
    for (size_t p = 0; p < count; ++p)
        index->hashes[p] = list->items[p] ? foldedHash(list->items[p]) : 0;
    index->used = count;
    if (!rebuildSlots(index, bits)) {
        releaseIndex(index);
        return nullptr;
    }
    list->index = index;
    return index;
}

int scan(const ADM_piList* list, const char* item) {
    for (int i = 0; i < list->itemCount; ++i)
        if (list->items[i] && foldEqual(list->items[i], item))
            return i;
    return -1;
}

// Position of the first item equal to `item`, of `length` bytes and folded
// hash `hash`. Equal items share their home slot, and along its chain they
// lie in position order: each is stored past the ones before it, and neither
// backward shifts nor rebuilds reorder items of one home. The first match
// is therefore the answer.
int probe(const ADM_piList* list, const ADM_piListIndex* index, const char* item, size_t length, uint32_t hash) {
    uint32_t mask = maskOf(index);
    uint32_t high = hash & ~mask;
    for (uint32_t i = hash & mask, slot; (slot = index->slots[i]) != 0; i = (i + 1) & mask) {
        if ((slot & ~mask) != high)
            continue;
        int position = static_cast<int>((slot & mask) - 1);
        const char* candidate = list->items[position];
        if (candidate && strlen(candidate) == length && foldEqualN(candidate, item, length))
            return position;
    }
    return -1;
}

// Records item `position`, the one just appended, with its hash.
void record(ADM_piList* list, size_t position, uint32_t hash) {
    ADM_piListIndex* index = list->index;
    assert(position == index->used && "the index covers every item before the new one");
    bool ok = reserveHashes(index, position + 1);
    if (ok) {
        index->hashes[position] = hash;
        if (full(index->used + 1, index->bits))
            ok = index->bits < kMaxBits && rebuildSlots(index, index->bits + 1);
    }
    if (!ok) {
        dropListIndex(list);  // the list still holds the item; lookups scan
        return;
    }
    insertSlot(index, hash, position);
    ++index->used;
}

}  // namespace

int findListItem(const ADM_piList* list, const char* item) {
    if (!item)
        return -1;
    if (list->itemCount < kIndexThreshold)
        return scan(list, item);
    // The index is a cache; building it does not change what the list holds.
    ADM_piListIndex* index = ensureIndex(const_cast<ADM_piList*>(list));
    if (!index)
        return scan(list, item);
    size_t length = strlen(item);
    return probe(list, index, item, length, foldedHash(item, length));
}

void noteAppendedItem(ADM_piList* list, int position) {
    if (list->index)
        record(list, static_cast<size_t>(position), foldedHash(list->items[position]));
}

bool addUniqueListItem(ADM_piList* list, const char* item) {
    if (list->itemCount < kIndexThreshold || !ensureIndex(list)) {
        if (scan(list, item) >= 0)
            return false;
        return appendListItem(list, item);
    }
    // One hash serves both the lookup and the index entry.
    size_t length = strlen(item);
    uint32_t hash = foldedHash(item, length);
    if (probe(list, list->index, item, length, hash) >= 0)
        return false;
    char* copy = arenaCopy(list, item, length);
    bool inArena = copy != nullptr;
    if (!copy) {
        copy = static_cast<char*>(malloc(length + 1));
        if (!copy)
            return false;
        memcpy(copy, item, length + 1);
    }
    if (!adoptListItem(list, copy, inArena)) {
        if (inArena)
            giveUpArenaText(list, copy);
        else
            free(copy);
        return false;
    }
    record(list, static_cast<size_t>(list->itemCount - 1), hash);
    return true;
}

void noteRemovingItem(ADM_piList* list, int position) {
    ADM_piListIndex* index = list->index;
    if (!index)
        return;
    uint32_t mask = maskOf(index);
    size_t at = static_cast<size_t>(position);
    uint32_t hash = index->hashes[at];
    uint32_t wanted = (hash & ~mask) | static_cast<uint32_t>(at + 1);
    uint32_t hole = hash & mask;
    while (index->slots[hole] != wanted) {
        if (index->slots[hole] == 0) {
            dropListIndex(list);  // not indexed after all; start afresh
            return;
        }
        hole = (hole + 1) & mask;
    }
    // Backward-shift deletion keeps every chain unbroken without tombstones.
    for (uint32_t next = (hole + 1) & mask; index->slots[next] != 0; next = (next + 1) & mask) {
        uint32_t home = index->hashes[(index->slots[next] & mask) - 1] & mask;
        bool stays = hole <= next ? (hole < home && home <= next) : (hole < home || home <= next);
        if (!stays) {
            index->slots[hole] = index->slots[next];
            hole = next;
        }
    }
    index->slots[hole] = 0;
    // Items after the removed one move down by one.
    size_t size = size_t{1} << index->bits;
    for (size_t i = 0; i < size; ++i) {
        uint32_t slot = index->slots[i];
        if (slot != 0 && (slot & mask) > at + 1)
            index->slots[i] = slot - 1;
    }
    memmove(index->hashes + at, index->hashes + at + 1, (index->used - at - 1) * sizeof(uint32_t));
    --index->used;
}

void dropListIndex(ADM_piList* list) {
    releaseIndex(list->index);
    list->index = nullptr;
}

}  // namespace settings_tree
