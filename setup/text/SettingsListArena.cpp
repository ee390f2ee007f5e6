// Item texts of long lists, kept in chunks that the list owns.
//
// Filling a long list would otherwise take one heap block per item, and
// blocks handed out one at a time scatter over a heap that earlier work has
// fragmented, which makes every later lookup slower. A text that the list
// gives up stays in its chunk until the list goes, because pointers to the
// other items must stay put; once given-up bytes outweigh kept ones, new
// items go to the heap again, so churn cannot grow a list without bound. A
// flag per item position tells where its text lives.

#include <cstdlib>
#include <cstring>
#include <new>

#include "setup/text/SettingsTree.h"
#include "setup/text/SettingsTreeInternal.h"

struct ADM_piListArena {
    settings_tree::TextChunk* chunks;
    unsigned char* inArena;  // by item position: 1 when its text is here
    size_t flagCapacity;
    size_t kept;     // bytes of live texts here
    size_t dropped;  // bytes of texts given up
};

namespace settings_tree {

namespace {

// A list's first chunk is small: most long lists are not very long.
const size_t kFirstChunk = size_t{4} << 10;
// Longer texts take a heap block of their own.
const size_t kLongestText = 1024;
// Given-up bytes tolerated before new texts go to the heap.
const size_t kDropAllowance = size_t{64} << 10;

bool reserveFlags(ADM_piListArena* arena, size_t count) {
    if (count <= arena->flagCapacity)
        return true;
    size_t next = arena->flagCapacity < 64 ? 64 : arena->flagCapacity * 2;
    while (next < count)
        next *= 2;
    unsigned char* grown = static_cast<unsigned char*>(realloc(arena->inArena, next));
    if (!grown)
        return false;
    memset(grown + arena->flagCapacity, 0, next - arena->flagCapacity);
    arena->inArena = grown;
    arena->flagCapacity = next;
    return true;
}

bool isInArena(const ADM_piList* list, int position) {
    return list->arena && static_cast<size_t>(position) < list->arena->flagCapacity && list->arena->inArena[position];
}

}  // namespace

char* arenaCopy(ADM_piList* list, const char* item, size_t length) {
    size_t need = length + 1;
    if (need > kLongestText)
        return nullptr;
    ADM_piListArena* arena = list->arena;
    if (!arena) {
        arena = new (std::nothrow) ADM_piListArena{nullptr, nullptr, 0, 0, 0};
        if (!arena)
            return nullptr;
        // Texts already in the list are heap blocks: their flags start at 0.
        if (!reserveFlags(arena, static_cast<size_t>(list->itemCount) + 1)) {
            delete arena;
            return nullptr;
        }
        list->arena = arena;
    }
    if (arena->dropped > kDropAllowance && arena->dropped > arena->kept)
        return nullptr;
    TextChunk* chunk = arena->chunks;
    if (!chunk || chunk->size - chunk->used < need) {
        chunk = pushChunk(arena->chunks, chunk ? kFullChunk : kFirstChunk);
        if (!chunk)
            return nullptr;
        arena->chunks = chunk;
    }
    char* text = chunk->text() + chunk->used;
    memcpy(text, item, need);
    chunk->used += need;
    arena->kept += need;
    return text;
}

bool markItemSource(ADM_piList* list, size_t position, bool inArena) {
    if (!list->arena)
        return !inArena;
    if (!reserveFlags(list->arena, position + 1))
        return false;
    list->arena->inArena[position] = inArena ? 1 : 0;
    return true;
}

void giveUpArenaText(ADM_piList* list, const char* text) {
    size_t n = strlen(text) + 1;
    list->arena->kept -= n;
    list->arena->dropped += n;
}

void releaseItemText(ADM_piList* list, int position) {
    char* text = list->items[position];
    if (!isInArena(list, position)) {
        free(text);
    } else if (text) {
        giveUpArenaText(list, text);
    }
    if (list->arena && static_cast<size_t>(position) < list->arena->flagCapacity)
        list->arena->inArena[position] = 0;
}

void removeItemAt(ADM_piList* list, int position) {
    releaseItemText(list, position);
    size_t after = static_cast<size_t>(list->itemCount - position - 1);
    memmove(list->items + position, list->items + position + 1, after * sizeof(char*));
    if (list->arena) {
        unsigned char* flags = list->arena->inArena;
        memmove(flags + position, flags + position + 1, after);
        flags[list->itemCount - 1] = 0;
    }
    --list->itemCount;
}

void releaseItemTexts(ADM_piList* list) {
    for (int i = 0; i < list->itemCount; ++i)
        if (!isInArena(list, i))
            free(list->items[i]);
    ADM_piListArena* arena = list->arena;
    if (!arena)
        return;
    releaseChunks(arena->chunks);
    free(arena->inArena);
    delete arena;
    list->arena = nullptr;
}

}  // namespace settings_tree
