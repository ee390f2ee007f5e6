/*
 * Copies the entries of one node into vectors of strings, in tree order and with duplicates kept,
 * so the result does not depend on the tree's lifetime. None of the helpers descends into
 * sections; a test calls them again on the section's node. The node must not be null.
 */
#ifndef TESTS_SETUP_TEXT_TEXT_TREE_DUMP_H
#define TESTS_SETUP_TEXT_TEXT_TREE_DUMP_H

// Flattens a node's entries so a test can compare a whole document at once.

#include <string>
#include <utility>
#include <vector>

#include "setup/text/SettingsTree.h"

using Pairs = std::vector<std::pair<std::string, std::string>>;
using Caps = std::vector<std::pair<std::string, bool>>;
using Items = std::vector<std::string>;

inline Pairs pairsOf(const ADM_piTree* node) {
    Pairs out;
    for (int i = 0; i < node->nameCount; ++i)
        out.emplace_back(node->names[i], node->values[i]);
    return out;
}

// Any nonzero stored value counts as true.
inline Caps capsOf(const ADM_piTree* node) {
    Caps out;
    for (int i = 0; i < node->capCount; ++i)
        out.emplace_back(node->capNames[i], node->capValues[i] != 0);
    return out;
}

inline Items sectionNames(const ADM_piTree* node) {
    Items out;
    for (int i = 0; i < node->sectionCount; ++i)
        out.emplace_back(node->sections[i].name);
    return out;
}

inline Items itemsOf(const ADM_piTree* node, const char* list) {
    char** items = nullptr;
    // A count of zero or less gives an empty result without touching the array.
    int n = ADM_pi_list(node, list, &items);
    Items out;
    for (int i = 0; i < n; ++i)
        out.emplace_back(items[i]);
    return out;
}

#endif
