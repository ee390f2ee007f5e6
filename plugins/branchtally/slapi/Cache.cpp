// A small keyed list, guarded by its own lock.
#include "plugins/branchtally/Branchtally.h"
#include "plugins/branchtally/slapi/MutexGuard.h"

#include <cstdlib>
#include <cstring>
#include <pthread.h>

namespace {

Slapi_Mutex* cacheLock = nullptr;
pthread_once_t cacheLockOnce = PTHREAD_ONCE_INIT;

void makeCacheLock() { cacheLock = slapi_new_mutex(); }

// The list's lock is made on first use, so the cache does not depend on the
// entry point having run. Null when the server cannot make a mutex.
Slapi_Mutex* cacheMutex() {
    pthread_once(&cacheLockOnce, makeCacheLock);
    return cacheLock;
}

bool sameKey(const char* a, const char* b) { return a != nullptr && b != nullptr && std::strcmp(a, b) == 0; }

}  // namespace

extern "C" cacheNode* cacheInit(void) {
    Slapi_Mutex* lock = cacheMutex();
    if (lock == nullptr)
        return nullptr;
    branchtally::MutexGuard guard(lock);
    cacheNode* head = static_cast<cacheNode*>(std::calloc(1, sizeof(cacheNode)));
    if (head != nullptr) {
        head->key = static_cast<char*>(std::calloc(1, 1));
        if (head->key == nullptr) {
            void* p = head;
            slapi_ch_free(&p);
            head = nullptr;
        }
    }
    return head;
}

extern "C" cacheNode* cacheAdd(cacheNode* head, char* key, void* value) {
    if (head == nullptr)
        return nullptr;
    Slapi_Mutex* lock = cacheMutex();
    if (lock == nullptr)
        return nullptr;
    branchtally::MutexGuard guard(lock);
    cacheNode* last = head;
    while (last->next != nullptr)
        last = last->next;
    cacheNode* node = static_cast<cacheNode*>(std::calloc(1, sizeof(cacheNode)));
    if (node != nullptr) {
        node->key = key;
        node->value = value;
        node->next = nullptr;
        last->next = node;
    }
    return node;
}

extern "C" cacheNode* cacheFind(cacheNode* head, const char* key) {
    if (head == nullptr)
        return nullptr;
    Slapi_Mutex* lock = cacheMutex();
    if (lock == nullptr)
        return nullptr;
    branchtally::MutexGuard guard(lock);
    for (cacheNode* node = head; node != nullptr; node = node->next)
        if (sameKey(node->key, key))
            return node;
    return nullptr;
}

// The head is never removed; an empty key removes the first later node that
// carries one, like any other key.
extern "C" char* cacheRemove(cacheNode* head, const char* key) {
    if (head == nullptr)
        return nullptr;
    Slapi_Mutex* lock = cacheMutex();
    if (lock == nullptr)
        return nullptr;
    branchtally::MutexGuard guard(lock);
    for (cacheNode* prev = head; prev->next != nullptr; prev = prev->next) {
        cacheNode* node = prev->next;
        if (sameKey(node->key, key)) {
            prev->next = node->next;
            char* removedKey = node->key;
            void* p = node;
            slapi_ch_free(&p);
            return removedKey;
        }
    }
    return nullptr;
}

extern "C" int cacheDelete(cacheNode* head, const char* key) {
    char* removed = cacheRemove(head, key);
    if (removed == nullptr)
        return 1;
    void* p = removed;
    slapi_ch_free(&p);
    return 0;
}
