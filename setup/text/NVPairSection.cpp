// NVPair: section views and adding sections.

#include "setup/text/NVPair.h"

#include <cstdlib>
#include <cstring>

#include "setup/text/SettingsTree.h"

int NVPair::numSections() const { return document_ ? document_->sectionCount : 0; }

NVPair* NVPair::getSection(int index) {
    if (numSections() == 0)
        return nullptr;
    ADM_piTree* node = ADM_pi_nsection(document_, index);
    if (!node)
        return nullptr;
    return new NVPair(node, ADM_pi_sectName(document_, index));
}

NVPair* NVPair::getSection(const char* name) {
    if (numSections() == 0)
        return nullptr;
    ADM_piTree* node = ADM_pi_section(document_, name);
    if (!node)
        return nullptr;
    return new NVPair(node, name);
}

// Gives a view of the existing section, or adds an empty one and looks it up again, since
// addSection returns nothing. The result is null when the section could not be added.
NVPair* NVPair::createSection(const char* name) {
    if (NVPair* view = getSection(name))
        return view;
    NVPair empty;
    addSection(name, &empty);
    return getSection(name);
}

// With a name, the section of that name is replaced by a copy of `from`. With a null name, the
// pairs and lists of `from` are merged into this document.
void NVPair::addSection(const char* name, NVPair* from) {
    if (!from || !document_ || !from->document_)
        return;
    if (name) {
        // Copy first: `from` may show the very section being replaced, or
        // this document itself.
        ADM_piTree* copy = ADM_pi_init(nullptr, 0);
        // `name` may point at the stored section name, which ADM_pi_delSection frees before the
        // name is needed again for the new section.
        char* key = strdup(name);
        if (!copy || !key) {
            ADM_pi_done(copy);
            free(key);
            return;
        }
        ADM_pi_copy(copy, from->document_);
        ADM_pi_delSection(document_, key);
        ADM_piTree* fresh = ADM_pi_addSection(document_, key);
        free(key);
        if (!fresh) {
            ADM_pi_done(copy);
            return;
        }
        // The new record is the last one; give it the filled node.
        ADM_piSection& record = document_->sections[document_->sectionCount - 1];
        // The added section came with a node of its own, released here before the copy takes its
        // place. From then on the tree owns the copy.
        ADM_pi_done(record.node);
        record.node = copy;
        return;
    }

    // Merging a document into itself would change nothing.
    if (from->document_ == document_)
        return;
    const ADM_piTree* source = from->document_;
    // Pairs go before lists: with a pair "m" = "a" and a list "m" holding "b", add() converts the
    // pair just set, and both end up as list items.
    for (int i = 0; i < source->nameCount; ++i)
        set(source->names[i], ADM_pi_value(source, source->names[i]));
    for (int i = 0; i < source->listCount; ++i) {
        const ADM_piList& list = source->lists[i];
        for (int j = 0; j < list.itemCount; ++j)
            add(list.name, list.items[j]);
    }
}
