#ifndef REMOVER_USAGE_H
#define REMOVER_USAGE_H

#include <cstdio>

// How instance-remover is run, in both of its modes.
void printUsage(FILE* to);

#endif
