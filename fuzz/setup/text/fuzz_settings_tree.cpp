// Settings files of arbitrary bytes: parse, check the tree's shape, edit the
// entries read (their texts live in the node's chunks), write it back, and
// run the document class's list conversion and copy over it.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "setup/text/NVPair.h"
#include "setup/text/SettingsTree.h"

namespace {

// The process id keeps fuzzers running side by side from overwriting each other's files; an unset
// or empty TMPDIR falls back to /tmp.
std::string scratch(const char* what) {
    const char* dir = getenv("TMPDIR");
    return std::string(dir && *dir ? dir : "/tmp") + "/fuzz_settings_tree_" + std::to_string(getpid()) + "." + what;
}

// Sections are checked with isRoot false, where a nonzero sectionCount aborts, so the recursion
// goes at most one level below the root.
void checkNode(const ADM_piTree* node, bool isRoot) {
    for (int i = 0; i < node->nameCount; ++i)
        if (!node->names[i][0] || !node->values[i])
            abort();
    for (int i = 0; i < node->capCount; ++i)
        if (!node->capNames[i][0] || node->capValues[i] > 1)
            abort();
    // The parser makes no lists and hangs every section off the root.
    if (node->listCount != 0 || (!isRoot && node->sectionCount != 0))
        abort();
    for (int i = 0; i < node->sectionCount; ++i) {
        if (!node->sections[i].name[0])
            abort();
        checkNode(node->sections[i].node, false);
    }
}

// Replaces, renames or removes entries of `node` as the input's bytes say.
void editReadEntries(ADM_piTree* node, const uint8_t* data, size_t size) {
    // The names are copied before any edit, because setting, renaming, deleting or converting an
    // entry may change the arrays and counts being walked.
    std::vector<std::string> names;
    for (int i = 0; i < node->nameCount; ++i)
        names.emplace_back(node->names[i]);
    for (int i = 0; i < node->capCount; ++i)
        names.emplace_back(node->capNames[i]);
    for (size_t i = 0; i < names.size(); ++i) {
        const char* name = names[i].c_str();
        // The size must not be zero once the node has names; input shorter than the name list is
        // reused from its start.
        switch (data[i % size] % 5) {
        case 0:
            ADM_pi_setValue(node, name, "replaced");
            break;
        case 1:
            ADM_pi_rename(node, name, "renamed");
            break;
        case 2:
            ADM_pi_delValue(node, name);
            break;
        case 3:
            ADM_pi_2List(node, name);
            break;
        default:
            break;
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    static const std::string in = scratch("in");
    static const std::string out = scratch("out");
    // The first byte picks format 0, 1 or 2 and stays out of the file, though the edits below do
    // read it.
    int format = data[0] % 3;
    FILE* f = fopen(in.c_str(), "wb");
    if (!f)
        return 0;
    fwrite(data + 1, 1, size - 1, f);
    fclose(f);

    ADM_piTree* tree = ADM_pi_init(in.c_str(), format);
    if (tree->format != format)
        abort();
    checkNode(tree, true);
    // Written before the edits, so this covers the tree just as parsed.
    if (ADM_pi_write(tree, out.c_str()) != 0)
        abort();
    editReadEntries(tree, data, size);
    // Starting at i % size leaves each section at least one byte: with size 4, section 5 starts at
    // offset 1 and has 3 bytes.
    for (int i = 0; i < tree->sectionCount; ++i)
        editReadEntries(tree->sections[i].node, data + i % size, size - i % size);
    ADM_pi_done(tree);

    NVPair nv;
    nv.setFormat(format);
    nv.read(in.c_str());
    std::vector<std::string> names;
    for (int i = 0; i < nv.numName(); ++i)
        names.emplace_back(nv.name(i));
    // Iterating over copied names keeps the loop independent of what the list calls do to nv's own
    // entries.
    for (const std::string& name : names) {
        int n = nv.numListItems(name.c_str());
        if (n > 0 && !nv.inList(name.c_str(), nv.getListItem(name.c_str(), n - 1)))
            abort();
    }
    NVPair copy(nv);
    if (copy.write(out.c_str()) != 0)
        abort();
    // This reads what the NVPair copy wrote, not the edited tree, and needs the same format to
    // parse it.
    ADM_piTree* again = ADM_pi_init(out.c_str(), format);
    checkNode(again, true);
    ADM_pi_done(again);
    return 0;
}
