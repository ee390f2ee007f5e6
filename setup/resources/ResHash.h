// Key store of a resource bundle: a search tree of keys, each with its
// default text and a list of per-language texts.
#ifndef QV_SETUP_RESOURCES_RESHASH_H
#define QV_SETUP_RESOURCES_RESHASH_H

struct ValueNode {
    char* language;  // null only in an empty head
    char* text;
    ValueNode* next;
};

struct TreeNode {
    ValueNode* value;   // head of the language texts, never null
    char* key;          // null only in an empty root
    char* defaultText;  // null until the default file gives one
    TreeNode* smaller;
    TreeNode* greater;
};

struct ResHash {
    char* name;
    TreeNode* root;
};

ResHash* ResHashCreate(const char* name);
// TreeAddItem on the store's root; 0 for a null store.
[[nodiscard]] int ResHashAdd(ResHash* store, const char* key, const char* text, const char* lang);
char* ResHashSearch(ResHash* store, const char* key, const char* lang);
void ResHashDestroy(ResHash* store);

// Stores `text` for `lang`, or as the default text when `lang` is null or "".
// 0, also for a null root or key (nothing stored); -1 when the key could not
// be stored for want of memory.
[[nodiscard]] int TreeAddItem(TreeNode* root, const char* key, const char* text, const char* lang);
// The text for `lang`, falling back to the default text; null when the key is absent.
char* TreeSearchItem(TreeNode* root, const char* key, const char* lang);
void TreeDestroy(TreeNode* root);

int ValueAddLanguageItem(ValueNode* head, const char* text, const char* lang);
char* ValueSearchItem(ValueNode* head, const char* lang);
// Releases the codes and texts of the list and the nodes after the head;
// the head itself belongs to its tree node.
void ValueDestroy(ValueNode* head);

#endif
