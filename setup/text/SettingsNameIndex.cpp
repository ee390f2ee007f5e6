// Lookup of pairs and lists by name in nodes that hold many of them.
//
// An entry's attribute set, a schema's definitions or an LDIF entry can hold
// a hundred thousand names, and every add looks its name up first: a scan
// per lookup makes filling such a node quadratic. Past a few names a node
// gets a hash of each folded name to the first position holding it. It is a
// cache: appends anywhere are taken in on the next lookup (positions past
// those it covers); removals and renames drop it.

#include <cstdint>
#include <new>
#include <vector>

#include "setup/text/SettingsTree.h"
#include "setup/text/SettingsTreeInternal.h"

// Open addressing over positions: no allocation per name, and a probe looks
// at a name only when its whole folded hash matches.
struct ADM_piNameIndex {
    std::vector<uint32_t> slots;   // position + 1, 0 for an empty slot; a power of two long
    std::vector<uint64_t> hashes;  // folded hash of each covered position
    int covered = 0;               // positions 0 .. covered-1 are in
};

namespace settings_tree {

namespace {

// Below this many names a scan is as fast.
const int kNameIndexThreshold = 16;

uint64_t foldedHash(const char* name) {
    uint64_t h = 1469598103934665603ull;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p; ++p) {
        unsigned char c = (*p >= 'A' && *p <= 'Z') ? static_cast<unsigned char>(*p - 'A' + 'a') : *p;
        h = (h ^ c) * 1099511628211ull;
    }
    return h ^ (h >> 29);
}

template <typename NameAt>
int probe(const ADM_piNameIndex& index, const char* name, uint64_t h, NameAt nameAt, size_t* emptySlot) {
    size_t mask = index.slots.size() - 1;
    for (size_t i = h & mask;; i = (i + 1) & mask) {
        uint32_t s = index.slots[i];
        if (s == 0) {
            if (emptySlot)
                *emptySlot = i;
            return -1;
        }
        int pos = static_cast<int>(s - 1);
        if (index.hashes[static_cast<size_t>(pos)] == h && foldEqual(nameAt(pos), name))
            return pos;
    }
}

// Takes position `pos` in unless an earlier one holds the same name.
template <typename NameAt>
void insert(ADM_piNameIndex& index, int pos, NameAt nameAt) {
    size_t empty = 0;
    if (probe(index, nameAt(pos), index.hashes[static_cast<size_t>(pos)], nameAt, &empty) < 0)
        index.slots[empty] = static_cast<uint32_t>(pos) + 1;
}

template <typename NameAt>
void cover(ADM_piNameIndex& index, int count, NameAt nameAt) {
    index.hashes.resize(static_cast<size_t>(count));
    for (int pos = index.covered; pos < count; ++pos)
        index.hashes[static_cast<size_t>(pos)] = foldedHash(nameAt(pos));
    if (static_cast<size_t>(count) * 2 > index.slots.size()) {
        size_t size = 64;
        while (size < static_cast<size_t>(count) * 4)
            size *= 2;
        index.slots.assign(size, 0);
        index.covered = 0;
    }
    for (; index.covered < count; ++index.covered)
        insert(index, index.covered, nameAt);
}

// `nameAt(i)` is the name at position i of `count`.
template <typename NameAt>
int lookup(ADM_piNameIndex*& slot, int count, const char* name, NameAt nameAt) {
    if (count >= kNameIndexThreshold) {
        if (slot && slot->covered > count) {
            delete slot;
            slot = nullptr;
        }
        if (!slot)
            slot = new (std::nothrow) ADM_piNameIndex;
        if (slot) {
            try {
                cover(*slot, count, nameAt);
                return probe(*slot, name, foldedHash(name), nameAt, nullptr);
            } catch (const std::bad_alloc&) {
                delete slot;  // out of memory: the scan below still answers
                slot = nullptr;
            }
        }
    }
    for (int i = 0; i < count; ++i)
        if (foldEqual(nameAt(i), name))
            return i;
    return -1;
}

}  // namespace

int indexedPair(const ADM_piTree* tree, const char* name) {
    ADM_piTree* node = const_cast<ADM_piTree*>(tree);  // the index is a cache
    return lookup(node->pairIndex, node->nameCount, name, [node](int i) { return node->names[i]; });
}

int indexedList(const ADM_piTree* tree, const char* name) {
    ADM_piTree* node = const_cast<ADM_piTree*>(tree);
    return lookup(node->listIndex, node->listCount, name, [node](int i) { return node->lists[i].name; });
}

void forgetNameIndexes(ADM_piTree* tree) {
    delete tree->pairIndex;
    tree->pairIndex = nullptr;
    delete tree->listIndex;
    tree->listIndex = nullptr;
}

}  // namespace settings_tree
