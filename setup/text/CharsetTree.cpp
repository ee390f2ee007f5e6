/*
 * Converts the texts of a settings tree in place between the locale's charset and UTF-8. Given a
 * name, convertNode() treats the first matching pair of that one node or, if no pair matches, its
 * first matching list. Without a name it treats every pair and list and descends into the
 * sections. The names themselves are not converted.
 */
#include <cstdlib>
#include <strings.h>

#include "setup/text/Charset.h"
#include "setup/text/SettingsTree.h"
#include "setup/text/SettingsTreeInternal.h"

namespace {

using Converter = char* (*)(const char*);

// Replaces the value of pair `i` by its conversion; a failed copy keeps the
// old text.
void convertValue(ADM_piTree* tree, int i, Converter convert) {
    if (!tree->values[i])
        return;
    // The new string is handed to the tree and not freed here.
    if (char* converted = convert(tree->values[i]))
        settings_tree::adoptPairValue(tree, i, converted);
}

void convertList(ADM_piList* list, Converter convert) {
    for (int i = 0; i < list->itemCount; ++i) {
        if (!list->items[i])
            continue;
        if (char* converted = convert(list->items[i]))
            ADM_pi_replaceListItem(list, i, converted);
    }
}

void convertNode(ADM_piTree* tree, const char* name, Converter convert) {
    for (int i = 0; i < tree->nameCount; ++i) {
        if (!name) {
            convertValue(tree, i, convert);
        } else if (tree->names[i] && strcasecmp(tree->names[i], name) == 0) {
            convertValue(tree, i, convert);
            return;
        }
    }
    for (int i = 0; i < tree->listCount; ++i) {
        ADM_piList* list = &tree->lists[i];
        if (!name) {
            convertList(list, convert);
        } else if (list->name && strcasecmp(list->name, name) == 0) {
            convertList(list, convert);
            return;
        }
    }
    if (name)
        return;
    // Reached only without a name, so a search by name never enters the sections.
    for (int i = 0; i < tree->sectionCount; ++i)
        if (tree->sections[i].node)
            convertNode(tree->sections[i].node, nullptr, convert);
}

}  // namespace

void ADM_pi_convertEncoding(ADM_piTree* tree, const char* name, int direction) {
    if (!tree)
        return;
    // Only 1 means towards UTF-8; any other direction converts to the locale's charset.
    convertNode(tree, name, direction == 1 ? localToUTF8 : UTF8ToLocal);
}
