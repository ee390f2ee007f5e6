#include "remover/RemoveDirectory.h"

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: remove-tree PATH\n");
        return 2;
    }
    _remove_directory(argv[1]);
    return 0;
}
