#ifndef REMOVER_INSTANCECHECK_H
#define REMOVER_INSTANCECHECK_H

#include "remover/AnswerText.h"

#include <stddef.h>

// The instance name decides which directory is stopped and deleted, so it
// must be one path component, WARBLET_ROOT must be absolute, and a server
// that SCRIPT_NAME designates (whose directory is then deleted) must be the
// same instance. Returns the reason for refusing, or nothing.
// nameLength is the name's byte count (a decoded %00 shows only there).
[[nodiscard]] Said checkInstanceTarget(const char* name, size_t nameLength, const char* serverName, const char* serverRoot);

#endif
