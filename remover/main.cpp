/*
 * Hands the command line to instanceRemoverMain and exits with its result.
 */
#include "remover/Driver.h"

int main(int argc, char** argv) { return instanceRemoverMain(argc, argv); }
