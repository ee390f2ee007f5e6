#include "remover/RemoveDirectory.h"

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: remove-tree PATH\n");
        return 2;
    }
    // the walk with every check the removal makes (links, mounts, what stays)
    TreeProblems problems;
    TreeRemoval outcome = removeInstanceTree(argv[1], problems);
    reportTreeProblems(problems);
    return outcome == TreeRemoval::Gone ? 0 : 1;
}
