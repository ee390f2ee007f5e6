// The captures of the operations in flight, by parameter block.
#include "plugins/branchtally/CaptureTable.h"
#include "plugins/branchtally/CounterSearch.h"
#include "plugins/branchtally/MutexGuard.h"

#include <cstdint>
#include <cstdlib>
#include <pthread.h>

namespace {

struct Node {
    Slapi_PBlock* pb;
    branchtally::Capture* capture;
    Node* next;
};

constexpr size_t kBuckets = 256;
Node* buckets[kBuckets];
Slapi_Mutex* tableLock = nullptr;
pthread_once_t tableLockOnce = PTHREAD_ONCE_INIT;

void makeTableLock() { tableLock = slapi_new_mutex(); }

// The table's lock, made on first use. Null when the server cannot make a
// mutex: nothing is kept then.
Slapi_Mutex* tableMutex() {
    pthread_once(&tableLockOnce, makeTableLock);
    return tableLock;
}

Node** bucketOf(Slapi_PBlock* pb) {
    auto bits = reinterpret_cast<std::uintptr_t>(pb);
    return &buckets[(bits >> 4 ^ bits >> 12) % kBuckets];
}

// Unlinks the block's node; the caller owns it. Under the table lock.
Node* unlink(Slapi_PBlock* pb) {
    for (Node** link = bucketOf(pb); *link != nullptr; link = &(*link)->next) {
        if ((*link)->pb == pb) {
            Node* node = *link;
            *link = node->next;
            return node;
        }
    }
    return nullptr;
}

}  // namespace

namespace branchtally {

void freeCapture(Capture* c) {
    if (c == nullptr)
        return;
    releaseSearch(c->search);
    std::free(c->dn);
    std::free(c);
}

bool keepCapture(Slapi_PBlock* pb, Capture* c) {
    auto* node = static_cast<Node*>(std::calloc(1, sizeof(Node)));
    if (node == nullptr)
        return false;
    Slapi_Mutex* lock = tableMutex();
    if (lock == nullptr) {
        std::free(node);
        return false;
    }
    Node* old = nullptr;
    {
        MutexGuard guard(lock);
        old = unlink(pb);
        node->pb = pb;
        node->capture = c;
        node->next = *bucketOf(pb);
        *bucketOf(pb) = node;
    }
    if (old != nullptr) {
        freeCapture(old->capture);
        std::free(old);
    }
    return true;
}

Capture* findCapture(Slapi_PBlock* pb) {
    Slapi_Mutex* lock = tableMutex();
    if (lock == nullptr)
        return nullptr;
    MutexGuard guard(lock);
    for (Node* n = *bucketOf(pb); n != nullptr; n = n->next)
        if (n->pb == pb)
            return n->capture;
    return nullptr;
}

void releaseCapture(Slapi_PBlock* pb) {
    Slapi_Mutex* lock = tableMutex();
    if (lock == nullptr)
        return;
    Node* node = nullptr;
    {
        MutexGuard guard(lock);
        node = unlink(pb);
    }
    // Released outside the lock: it holds a search block of the server's.
    if (node == nullptr)
        return;
    freeCapture(node->capture);
    std::free(node);
}

}  // namespace branchtally
