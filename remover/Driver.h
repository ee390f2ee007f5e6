#ifndef REMOVER_DRIVER_H
#define REMOVER_DRIVER_H

// The whole run of instance-remover; returns the exit status (0 or 1).
int instanceRemoverMain(int argc, char** argv);

#endif
