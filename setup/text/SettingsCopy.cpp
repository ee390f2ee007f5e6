// Deep copy of one settings tree into another.

#include "setup/text/SettingsTree.h"
#include "setup/text/SettingsTreeInternal.h"

using namespace settings_tree;

// The target is normally empty; entries it already holds are kept and the
// copies appended after them, so nothing in it is lost.
void ADM_pi_copy(ADM_piTree* target, const ADM_piTree* source) {
    if (!target || !source || target == source)
        return;
    if (source->timeStamp)
        ADM_pi_timeStamp(target, source->timeStamp);
    for (int i = 0; i < source->nameCount; ++i)
        appendValue(target, source->names[i], source->values[i]);
    for (int i = 0; i < source->capCount; ++i)
        appendCapability(target, source->capNames[i], source->capValues[i] ? "true" : "false");
    for (int i = 0; i < source->listCount; ++i) {
        const ADM_piList& from = source->lists[i];
        ADM_piList* to = appendList(target, from.name);
        if (!to)
            continue;
        for (int j = 0; j < from.itemCount; ++j)
            if (from.items[j])
                appendListItem(to, from.items[j]);
    }
    for (int i = 0; i < source->sectionCount; ++i) {
        ADM_piTree* node = ADM_pi_addSection(target, source->sections[i].name);
        if (node)
            ADM_pi_copy(node, source->sections[i].node);
    }
}
