// Full-size text chunks, shared by long lists and by the pair texts of large
// documents.
//
// Released chunks wait here for the next long list or large document of the
// same thread: such are often built one after another (entries of large
// groups, answer files read again), and memory handed back to the system
// would have to be faulted in afresh. The cache is bounded and freed when
// the thread ends.

#include <cstdlib>

#include "setup/text/SettingsTreeInternal.h"

namespace settings_tree {

namespace {

class ChunkCache {
public:
    ~ChunkCache() {
        while (head_) {
            TextChunk* next = head_->next;
            free(head_);
            head_ = next;
        }
        // A chunk released later still in this thread's exit is freed at once.
        count_ = kMaxChunks;
    }
    TextChunk* take() {
        TextChunk* chunk = head_;
        if (chunk) {
            head_ = chunk->next;
            --count_;
        }
        return chunk;
    }
    // False when the cache is full; the caller frees the chunk then.
    bool keep(TextChunk* chunk) {
        if (count_ >= kMaxChunks)
            return false;
        chunk->next = head_;
        head_ = chunk;
        ++count_;
        return true;
    }

private:
    static const size_t kMaxChunks = 64;  // 4 MiB
    TextChunk* head_ = nullptr;
    size_t count_ = 0;
};

thread_local ChunkCache t_chunkCache;

}  // namespace

TextChunk* pushChunk(TextChunk* head, size_t size) {
    TextChunk* chunk = size == kFullChunk ? t_chunkCache.take() : nullptr;
    if (!chunk)
        chunk = static_cast<TextChunk*>(malloc(sizeof(TextChunk) + size));
    if (!chunk)
        return nullptr;
    chunk->next = head;
    chunk->size = size;
    chunk->used = 0;
    return chunk;
}

void releaseChunks(TextChunk* head) {
    while (head) {
        TextChunk* next = head->next;
        if (head->size != kFullChunk || !t_chunkCache.keep(head))
            free(head);
        head = next;
    }
}

}  // namespace settings_tree
