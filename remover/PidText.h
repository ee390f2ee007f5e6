#ifndef REMOVER_PIDTEXT_H
#define REMOVER_PIDTEXT_H

#include <stddef.h>

// The pid that a pid file's bytes hold: decimal digits, at most one trailing
// line break, a value from 2 up to the system's pid limit; else -1.
[[nodiscard]] long parsePidText(const char* text, size_t length);

#endif
