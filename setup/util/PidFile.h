// An instance's pid file, read as the stop reads it: from the server root's
// descriptor, without following a link at any step.
#ifndef SETUP_UTIL_PIDFILE_H
#define SETUP_UTIL_PIDFILE_H

#include <stddef.h>
#include <string>

// The pid that a pid file's bytes hold: decimal digits, at most one trailing
// line break, a value from 2 up to the system's pid limit; else -1.
[[nodiscard]] long parsePidText(const char* text, size_t length);

// Reads <serverRoot>/<id>/logs/pid; `instanceDir` is the instance directory
// as it is named in messages. 0 with *pid set (and, when instanceFd is not
// null, *instanceFd an open descriptor of the instance directory that the
// caller closes); -3 when nothing of the instance can be running (a level or
// the file is missing, or is no directory); -1 when the file cannot be used,
// with the reason in *reason.
[[nodiscard]] int readInstancePid(const char* serverRoot, const char* id, const char* instanceDir, long* pid,
                                  int* instanceFd, std::string* reason);

#endif
