// Writing a tree as a settings file.

#include <cstdio>

#include "setup/text/SettingsTree.h"
#include "setup/text/SettingsTreeInternal.h"

namespace settings_tree {

// The format is handed down from the root, so a section's own format field has no effect on the
// output.
void writeNode(const ADM_piTree* node, FILE* stream, int format) {
    // Port with value 389 comes out as "Port=   389" in format 1, "Port:   389" in format 2 and
    // "Port   389" otherwise. Only in that last case do the separators tell pairs, lists and
    // capabilities apart.
    const char* pairSep = format == 1 ? "=   " : format == 2 ? ":   " : "   ";
    const char* listSep = format == 1 ? "=   " : ":   ";
    const char* capSep = format == 1 ? "=   " : format == 2 ? ":   " : "?   ";

    if (node->timeStamp)
        fprintf(stream, "[%s]\n", node->timeStamp);
    for (int i = 0; i < node->nameCount; ++i) {
        fputs(node->names[i], stream);
        fputs(pairSep, stream);
        if (node->values[i])
            fputs(node->values[i], stream);
        fputc('\n', stream);
    }
    for (int i = 0; i < node->listCount; ++i) {
        const ADM_piList& list = node->lists[i];
        fputs(list.name, stream);
        fputs(listSep, stream);
        // Tracks items written rather than the position, so skipped nulls leave no stray comma:
        // null, a, b gives "a,b".
        bool first = true;
        for (int j = 0; j < list.itemCount; ++j) {
            if (!list.items[j])
                continue;
            if (!first)
                fputc(',', stream);
            fputs(list.items[j], stream);
            first = false;
        }
        fputc('\n', stream);
    }
    for (int i = 0; i < node->capCount; ++i) {
        fputs(node->capNames[i], stream);
        fputs(capSep, stream);
        fputs(node->capValues[i] ? "true" : "false", stream);
        fputc('\n', stream);
    }
    for (int i = 0; i < node->sectionCount; ++i) {
        fprintf(stream, "\n%c%s%c\n", '[', node->sections[i].name, ']');
        writeNode(node->sections[i].node, stream, format);
    }
}

}  // namespace settings_tree

int ADM_pi_write(const ADM_piTree* tree, const char* path) {
    if (!tree)
        return -1;
    FILE* stream = path ? fopen(path, "w") : stdout;
    if (!stream)
        return -1;
    int format = tree->format;
    // Only the root's pairs get this header; sections write their own names.
    if (format == 1 && tree->nameCount > 0)
        fputs("[General]\n", stream);
    settings_tree::writeNode(tree, stream, format);

    // A full disk must not pass for a saved file.
    bool failed = ferror(stream) != 0;
    // Closing comes first in the expression so that it happens even after an earlier error, and it
    // can itself fail when buffered text is written out. Standard output is flushed but left open
    // for the rest of the process.
    if (path)
        failed = fclose(stream) != 0 || failed;
    else
        failed = fflush(stream) != 0 || failed;
    return failed ? -1 : 0;
}
