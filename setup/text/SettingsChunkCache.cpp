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
    ~ChunkCache()
    {
        while (head_) {
            Block* next = head_->next;
            free(head_);
            head_ = next;
        }
        // A chunk released later still in this thread's exit is freed at once.
        count_ = kMaxBlocks;
    }
    void* take()
    {
        Block* block = head_;
        if (block) {
            head_ = block->next;
            --count_;
        }
        return block;
    }
    // False when the cache is full; the caller frees the block then.
    bool keep(void* block)
    {
        if (count_ >= kMaxBlocks)
            return false;
        Block* b = static_cast<Block*>(block);
        b->next = head_;
        head_ = b;
        ++count_;
        return true;
    }

private:
    struct Block {
        Block* next;
    };
    static const size_t kMaxBlocks = 64;  // 4 MiB
    Block* head_ = nullptr;
    size_t count_ = 0;
};

thread_local ChunkCache t_chunkCache;

}  // namespace

void* newChunkBlock()
{
    void* block = t_chunkCache.take();
    return block ? block : malloc(kChunkBlockBytes);
}

void releaseChunkBlock(void* block)
{
    if (block && !t_chunkCache.keep(block))
        free(block);
}

}  // namespace settings_tree
