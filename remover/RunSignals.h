#ifndef REMOVER_RUNSIGNALS_H
#define REMOVER_RUNSIGNALS_H

#include "remover/AnswerText.h"

// SIGTERM, SIGHUP and SIGINT end the run with the one status line that every
// run ends with (VRC_STATUS: 1) and one line on standard error saying what
// the run had done and what not; the process then exits with status 1 and
// leaves what a rerun finishes, as any cut short does.

// From here on the signals end the run that way.
void catchEndingSignals();

// What a signal now would leave: "what was done; what was not". Called
// before each step that may wait.
void setRunState(const Said& state);

// The run's own report begins: a signal after this waits until the process
// has ended, so that no second status line can follow.
void holdEndingSignals();

#endif
