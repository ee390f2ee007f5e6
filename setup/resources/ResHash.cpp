/*
 * Stores texts by key in an unbalanced binary search tree ordered by strcmp, with a linked list of
 * language texts at each node. The ResHash functions pass their work to the tree functions, which
 * use the Value functions for texts that have a language. Both the root and each list head are
 * allocated empty and filled in place by the first entry, so their addresses stay the same.
 * Searches return the stored text itself, not a copy, so it is valid until that text is replaced
 * or the store destroyed.
 */
#include "setup/resources/ResHash.h"

#include <cstdlib>
#include <cstring>

namespace {

bool isDefault(const char* lang) { return !lang || !*lang; }

// The list head is allocated with the node, so other code can use node->value without a null
// check.
TreeNode* newTreeNode() {
    auto* node = static_cast<TreeNode*>(calloc(1, sizeof(TreeNode)));
    if (!node)
        return nullptr;
    node->value = static_cast<ValueNode*>(calloc(1, sizeof(ValueNode)));
    if (!node->value) {
        free(node);
        return nullptr;
    }
    return node;
}

// Replaces an owned text by a copy of `text`; the old one stays on failure.
void replaceText(char** slot, const char* text) {
    // Copying before freeing keeps the old text on failure and also allows `text` to be the very
    // string being replaced.
    char* copy = strdup(text ? text : "");
    if (!copy)
        return;
    free(*slot);
    *slot = copy;
}

void storeText(TreeNode* node, const char* text, const char* lang) {
    if (isDefault(lang))
        replaceText(&node->defaultText, text);
    else
        ValueAddLanguageItem(node->value, text, lang);
}

}  // namespace

ResHash* ResHashCreate(const char* name) {
    auto* store = static_cast<ResHash*>(calloc(1, sizeof(ResHash)));
    if (!store)
        return nullptr;
    if (name && !(store->name = strdup(name))) {
        free(store);
        return nullptr;
    }
    store->root = newTreeNode();
    if (!store->root) {
        free(store->name);
        free(store);
        return nullptr;
    }
    return store;
}

int ResHashAdd(ResHash* store, const char* key, const char* text, const char* lang) {
    return store ? TreeAddItem(store->root, key, text, lang) : 0;
}

char* ResHashSearch(ResHash* store, const char* key, const char* lang) {
    return store ? TreeSearchItem(store->root, key, lang) : nullptr;
}

void ResHashDestroy(ResHash* store) {
    if (!store)
        return;
    TreeDestroy(store->root);
    free(store->name);
    free(store);
}

int TreeAddItem(TreeNode* root, const char* key, const char* text, const char* lang) {
    if (!root || !key)
        return 0;
    // The first key added becomes the root for good. As nothing rebalances the tree, the order of
    // insertion decides its depth.
    if (!root->key) {
        if (!(root->key = strdup(key)))
            return -1;
        storeText(root, text, lang);
        return 0;
    }
    TreeNode* node = root;
    for (;;) {
        int cmp = strcmp(key, node->key);
        if (cmp == 0) {
            storeText(node, text, lang);
            return 0;
        }
        TreeNode** branch = cmp < 0 ? &node->smaller : &node->greater;
        if (!*branch) {
            // The leaf is linked in only once it has its key, because the strcmp above needs a key
            // in every node it visits.
            TreeNode* leaf = newTreeNode();
            if (!leaf)
                return -1;
            if (!(leaf->key = strdup(key))) {
                TreeDestroy(leaf);
                return -1;
            }
            storeText(leaf, text, lang);
            *branch = leaf;
            return 0;
        }
        node = *branch;
    }
}

char* TreeSearchItem(TreeNode* root, const char* key, const char* lang) {
    if (!key)
        return nullptr;
    // An empty root has no key and ends the search at once.
    for (TreeNode* node = root; node && node->key;) {
        int cmp = strcmp(key, node->key);
        if (cmp == 0) {
            if (isDefault(lang))
                return node->defaultText;
            char* text = ValueSearchItem(node->value, lang);
            // The default text can itself be null, when the key has been stored for some language
            // but not yet as a default.
            return text ? text : node->defaultText;
        }
        node = cmp < 0 ? node->smaller : node->greater;
    }
    return nullptr;
}

// Iterative, since keys read in sorted order make the tree a long chain.
void TreeDestroy(TreeNode* root) {
    TreeNode* pending = root;  // chained through `greater` once a node is taken
    while (pending) {
        TreeNode* node = pending;
        // With m at the top, c as its smaller child and f as c's greater child, c moves up, m
        // becomes c's greater child and f becomes m's smaller child. Then c is freed, f is rotated
        // above m, and f and m follow. No stack or recursion is needed.
        if (node->smaller) {
            // Rotate the smaller subtree up so that each node is freed with no left child.
            TreeNode* left = node->smaller;
            node->smaller = left->greater;
            left->greater = node;
            pending = left;
            continue;
        }
        // The link must be read before the node is freed.
        pending = node->greater;
        ValueDestroy(node->value);
        free(node->value);
        free(node->key);
        free(node->defaultText);
        free(node);
    }
}

int ValueAddLanguageItem(ValueNode* head, const char* text, const char* lang) {
    if (!head || isDefault(lang))
        return 0;
    // The head takes the first language. Code and text are set together after both copies succeed,
    // so a head with a language also has a text.
    if (!head->language) {
        char* code = strdup(lang);
        char* copy = strdup(text ? text : "");
        if (!code || !copy) {
            free(code);
            free(copy);
            return 0;
        }
        head->language = code;
        head->text = copy;
        return 0;
    }
    ValueNode* last = head;
    for (ValueNode* v = head; v; v = v->next) {
        // Codes are compared exactly, so "en" and "en_US" are separate entries. A repeated code
        // replaces the earlier text instead of adding a node.
        if (strcmp(v->language, lang) == 0) {
            replaceText(&v->text, text);
            return 0;
        }
        last = v;
    }
    auto* node = static_cast<ValueNode*>(calloc(1, sizeof(ValueNode)));
    if (!node)
        return 0;
    node->language = strdup(lang);
    node->text = strdup(text ? text : "");
    if (!node->language || !node->text) {
        free(node->language);
        free(node->text);
        free(node);
        return 0;
    }
    // `last` is the tail after the full scan. Linking a completed node keeps the list free of
    // entries without a code, which the strcmp calls rely on.
    last->next = node;
    return 0;
}

char* ValueSearchItem(ValueNode* head, const char* lang) {
    if (isDefault(lang))
        return nullptr;
    // The check of v->language covers the empty head of a key that has no language texts.
    for (ValueNode* v = head; v && v->language; v = v->next)
        if (strcmp(v->language, lang) == 0)
            return v->text;
    return nullptr;
}

void ValueDestroy(ValueNode* head) {
    if (!head)
        return;
    ValueNode* v = head->next;
    while (v) {
        ValueNode* next = v->next;
        free(v->language);
        free(v->text);
        free(v);
        v = next;
    }
    free(head->language);
    free(head->text);
    // Resetting the head leaves a valid empty list, so nothing dangles before the caller frees the
    // head.
    head->language = head->text = nullptr;
    head->next = nullptr;
}
