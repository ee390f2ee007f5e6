// Pair and capability texts that the reader stores in chunks of the
// document's root.
//
// Reading a file would otherwise take two heap blocks per line and give them
// back one by one when the document goes, which costs more than reading the
// line. The root holds the chunks for all its sections: it owns them, so the
// chunks outlive every section, and a file of many sections fills one chain
// of chunks instead of a small one each. A text replaced or removed later,
// also with its whole section, stays in its chunk until the root goes; texts
// set by the editors are heap blocks as before. A flag per pair and
// capability position of each node tells where its texts live.

#include <cstdlib>
#include <cstring>
#include <new>

#include "setup/text/SettingsTree.h"
#include "setup/text/SettingsTreeInternal.h"

struct ADM_piNodeTexts {
    settings_tree::TextChunk* chunks;
    unsigned char* pairFlags;  // by pair position: kNameHere | kValueHere
    size_t pairFlagCapacity;
    unsigned char* capFlags;  // by capability position: kNameHere
    size_t capFlagCapacity;
};

namespace settings_tree {

namespace {

const unsigned char kNameHere = 1;
const unsigned char kValueHere = 2;

// Chunks double from a size that fits a small answer file whole.
const size_t kFirstChunk = size_t{1} << 10;
const size_t kLargestChunk = kFullChunk;
// Longer texts take a heap block of their own.
const size_t kLongestText = size_t{4} << 10;
static_assert(kLongestText <= kLargestChunk, "a text that may be stored fits in the largest chunk");

bool reserveFlags(unsigned char*& flags, size_t& capacity, size_t count) {
    if (count <= capacity)
        return true;
    size_t next = capacity < 64 ? 64 : capacity * 2;
    while (next < count)
        next *= 2;
    unsigned char* grown = static_cast<unsigned char*>(realloc(flags, next));
    if (!grown)
        return false;
    memset(grown + capacity, 0, next - capacity);
    flags = grown;
    capacity = next;
    return true;
}

unsigned char flagAt(const unsigned char* flags, size_t capacity, int position) {
    return static_cast<size_t>(position) < capacity ? flags[position] : 0;
}

unsigned char pairFlag(const ADM_piTree* node, int position) {
    const ADM_piNodeTexts* t = node->texts;
    return t ? flagAt(t->pairFlags, t->pairFlagCapacity, position) : 0;
}

unsigned char capFlag(const ADM_piTree* node, int position) {
    const ADM_piNodeTexts* t = node->texts;
    return t ? flagAt(t->capFlags, t->capFlagCapacity, position) : 0;
}

// Puts `text` in `slot`, the text of `position` whose place `flags` records
// with `bit`, and releases the old text wherever it lives.
void adopt(char*& slot, unsigned char* flags, size_t capacity, int position, unsigned char bit, char* text) {
    if (flagAt(flags, capacity, position) & bit)
        flags[position] &= static_cast<unsigned char>(~bit);
    else
        free(slot);
    slot = text;
}

ADM_piNodeTexts* textsOf(ADM_piTree* node) {
    if (!node->texts)
        node->texts = new (std::nothrow) ADM_piNodeTexts{nullptr, nullptr, 0, nullptr, 0};
    return node->texts;
}

}  // namespace

char* reserveNodeText(ADM_piTree* node, size_t need) {
    if (need > kLongestText)
        return nullptr;
    ADM_piNodeTexts* t = textsOf(node);
    if (!t)
        return nullptr;
    TextChunk* chunk = t->chunks;
    if (!chunk || chunk->size - chunk->used < need) {
        // Each chunk doubles the one before, and holds at least this text.
        size_t size = chunk ? chunk->size * 2 : kFirstChunk;
        while (size < need)
            size *= 2;
        if (size > kLargestChunk)
            size = kLargestChunk;
        chunk = pushChunk(t->chunks, size);
        if (!chunk)
            return nullptr;
        t->chunks = chunk;
    }
    char* space = chunk->text() + chunk->used;
    chunk->used += need;
    return space;
}

char* storeNodeText(ADM_piTree* node, const char* text, size_t length) {
    char* copy = reserveNodeText(node, length + 1);
    if (copy) {
        memcpy(copy, text, length);
        copy[length] = '\0';
    }
    return copy;
}

bool markStoredPair(ADM_piTree* node, int position, bool nameHere, bool valueHere) {
    if (!nameHere && !valueHere && !node->texts)
        return true;
    ADM_piNodeTexts* t = textsOf(node);
    if (!t)
        return false;
    if (static_cast<size_t>(position) >= t->pairFlagCapacity &&
        !reserveFlags(t->pairFlags, t->pairFlagCapacity, static_cast<size_t>(position) + 1))
        return false;
    t->pairFlags[position] = static_cast<unsigned char>((nameHere ? kNameHere : 0) | (valueHere ? kValueHere : 0));
    return true;
}

bool markStoredCapability(ADM_piTree* node, int position, bool nameHere) {
    if (!nameHere && !node->texts)
        return true;
    ADM_piNodeTexts* t = textsOf(node);
    if (!t || !reserveFlags(t->capFlags, t->capFlagCapacity, static_cast<size_t>(position) + 1))
        return false;
    t->capFlags[position] = nameHere ? kNameHere : 0;
    return true;
}

void adoptPairName(ADM_piTree* node, int position, char* text) {
    ADM_piNodeTexts* t = node->texts;
    adopt(node->names[position], t ? t->pairFlags : nullptr, t ? t->pairFlagCapacity : 0, position, kNameHere, text);
}

void adoptPairValue(ADM_piTree* node, int position, char* text) {
    ADM_piNodeTexts* t = node->texts;
    adopt(node->values[position], t ? t->pairFlags : nullptr, t ? t->pairFlagCapacity : 0, position, kValueHere, text);
}

void adoptCapabilityName(ADM_piTree* node, int position, char* text) {
    ADM_piNodeTexts* t = node->texts;
    adopt(node->capNames[position], t ? t->capFlags : nullptr, t ? t->capFlagCapacity : 0, position, kNameHere, text);
}

void removePairAt(ADM_piTree* node, int position) {
    adoptPairName(node, position, nullptr);
    adoptPairValue(node, position, nullptr);
    size_t after = static_cast<size_t>(node->nameCount - position - 1);
    memmove(node->names + position, node->names + position + 1, after * sizeof(char*));
    memmove(node->values + position, node->values + position + 1, after * sizeof(char*));
    if (ADM_piNodeTexts* t = node->texts) {
        size_t at = static_cast<size_t>(position);
        if (at < t->pairFlagCapacity) {
            size_t moved = t->pairFlagCapacity - at - 1;
            memmove(t->pairFlags + at, t->pairFlags + at + 1, moved);
            t->pairFlags[t->pairFlagCapacity - 1] = 0;
        }
    }
    --node->nameCount;
    forgetNameIndexes(node);
}

void releaseNodeTexts(ADM_piTree* node) {
    for (int i = 0; i < node->nameCount; ++i) {
        unsigned char here = pairFlag(node, i);
        if (!(here & kNameHere))
            free(node->names[i]);
        if (!(here & kValueHere))
            free(node->values[i]);
    }
    for (int i = 0; i < node->capCount; ++i)
        if (!(capFlag(node, i) & kNameHere))
            free(node->capNames[i]);
    ADM_piNodeTexts* t = node->texts;
    if (!t)
        return;
    releaseChunks(t->chunks);
    free(t->pairFlags);
    free(t->capFlags);
    delete t;
    node->texts = nullptr;
}

}  // namespace settings_tree
