// The exported keyed list.
#include "plugins/branchtally/Branchtally.h"  // cacheNode
#include "tests/plugins/branchtally/host/ConformingHost.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

using namespace qvhost;

namespace {

// Drives the plug-in's exported list functions through pointers that SetUp looks up by name in the
// loaded module. SetUp also creates the head that every test works on, and TearDown empties the
// list and frees that head. Keys are given as strdup copies because the list takes them over,
// while values stay the caller's, so addresses of local ints will do.
class Cache : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(0, host.load(BRANCHTALLY_PATH, {}));
        // The casts must repeat the exported signatures exactly, since the compiler cannot check
        // them against a symbol found by name.
        init = reinterpret_cast<cacheNode* (*)()>(host.symbol("cacheInit"));
        add = reinterpret_cast<cacheNode* (*)(cacheNode*, char*, void*)>(host.symbol("cacheAdd"));
        find = reinterpret_cast<cacheNode* (*)(cacheNode*, const char*)>(host.symbol("cacheFind"));
        remove = reinterpret_cast<char* (*)(cacheNode*, const char*)>(host.symbol("cacheRemove"));
        del = reinterpret_cast<int (*)(cacheNode*, const char*)>(host.symbol("cacheDelete"));
        ASSERT_TRUE(init && add && find && remove && del);
        head = init();
        ASSERT_NE(nullptr, head);
    }
    void TearDown() override {
        // Nothing releases a whole list; give back what is left.
        while (head && head->next)
            del(head, head->next->key);
        // Deletion passes over the head, so it is freed by hand. It is still null when SetUp
        // stopped early, as TearDown runs even then.
        if (head) {
            std::free(head->key);
            std::free(head);
        }
    }
    std::string keys() {
        std::string out;
        for (cacheNode* n = head->next; n; n = n->next)
            out += std::string(n->key) + ";";
        return out;
    }

    Host host;
    cacheNode* head = nullptr;
    cacheNode* (*init)() = nullptr;
    cacheNode* (*add)(cacheNode*, char*, void*) = nullptr;
    cacheNode* (*find)(cacheNode*, const char*) = nullptr;
    char* (*remove)(cacheNode*, const char*) = nullptr;
    int (*del)(cacheNode*, const char*) = nullptr;
};

TEST_F(Cache, FreshListHoldsOnlyTheHead) {
    ASSERT_NE(nullptr, head->key);
    EXPECT_STREQ("", head->key);
    EXPECT_EQ(nullptr, head->value);
    EXPECT_EQ(nullptr, head->next);
    EXPECT_EQ(nullptr, find(head, "k"));
    EXPECT_EQ(head, find(head, ""));
}

TEST_F(Cache, NullHead) {
    EXPECT_EQ(nullptr, add(nullptr, nullptr, nullptr));
    EXPECT_EQ(nullptr, find(nullptr, "k"));
    EXPECT_EQ(nullptr, remove(nullptr, "k"));
    EXPECT_EQ(1, del(nullptr, "k"));
}

TEST_F(Cache, AppendsInOrderAndFindsExactKeys) {
    int a = 1, b = 2;
    cacheNode* na = add(head, strdup("a"), &a);
    cacheNode* nb = add(head, strdup("b"), &b);
    ASSERT_NE(nullptr, na);
    EXPECT_EQ(&a, na->value);
    EXPECT_EQ(nullptr, nb->next);
    EXPECT_EQ("a;b;", keys());
    EXPECT_EQ(nb, find(head, "b"));
    EXPECT_EQ(nullptr, find(head, "B"));  // case-sensitive
}

TEST_F(Cache, DuplicateKeysGoInTheOrderAdded) {
    int first = 1, second = 2;
    add(head, strdup("k"), &first);
    add(head, strdup("k"), &second);
    EXPECT_EQ(&first, find(head, "k")->value);
    // Removal hands the key back to the caller, who must free it; cacheDelete below returns only a
    // status, 0 for a node deleted and 1 for no match.
    char* k = remove(head, "k");
    ASSERT_NE(nullptr, k);
    std::free(k);
    EXPECT_EQ(&second, find(head, "k")->value);
    EXPECT_EQ(0, del(head, "k"));
    EXPECT_EQ(nullptr, find(head, "k"));
    EXPECT_EQ(1, del(head, "k"));
}

TEST_F(Cache, RemovingTheLastNodeMakesItsPredecessorTheEnd) {
    add(head, strdup("a"), nullptr);
    add(head, strdup("b"), nullptr);
    EXPECT_EQ(0, del(head, "b"));
    EXPECT_EQ(nullptr, find(head, "a")->next);
    // Appending after the tail was deleted shows that the new node is linked from "a".
    add(head, strdup("c"), nullptr);
    EXPECT_EQ("a;c;", keys());
}

TEST_F(Cache, AbsentKeyChangesNothing) {
    add(head, strdup("a"), nullptr);
    EXPECT_EQ(nullptr, remove(head, "z"));
    EXPECT_EQ(1, del(head, "z"));
    EXPECT_EQ("a;", keys());
}

TEST_F(Cache, EmptyKeyNeverRemovesTheHead) {
    add(head, strdup("a"), nullptr);
    // A search starts at the head, whose key is empty, but removal starts after it, so an empty
    // key finds the head yet removes nothing here.
    EXPECT_EQ(nullptr, remove(head, ""));
    EXPECT_EQ(head, find(head, ""));
    add(head, strdup(""), nullptr);
    EXPECT_EQ(0, del(head, ""));  // the later empty-keyed node goes
    EXPECT_EQ("a;", keys());
    EXPECT_STREQ("", head->key);
}

}  // namespace
