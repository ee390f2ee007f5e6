#ifndef REMOVER_REMOVALSTEPS_H
#define REMOVER_REMOVALSTEPS_H

// For tests only: called after each step of a removal that a rerun must be
// able to follow up ("sie-removed", "isie-removed", "parent-removed"), so a
// test can cut the run short right there.
using RemovalStepHook = void (*)(const char* step);
void setRemovalStepHook(RemovalStepHook hook);

// Tells the hook, if one is set, that step is done.
void removalStepDone(const char* step);

#endif
