/*
 * Keeps one process-wide hook, null until set, and calls it synchronously.
 */
#include "remover/RemovalSteps.h"

namespace {
RemovalStepHook stepHook = nullptr;
}  // namespace

void setRemovalStepHook(RemovalStepHook hook) { stepHook = hook; }

void removalStepDone(const char* step) {
    if (stepHook)
        stepHook(step);
}
