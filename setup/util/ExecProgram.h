#ifndef SETUP_UTIL_EXECPROGRAM_H
#define SETUP_UTIL_EXECPROGRAM_H

// Runs `command` through the system shell (system(3)), in `dir` when it is
// given, and returns the shell's status; 0 for a null command, -1 when `dir`
// cannot be entered or the working directory cannot be saved.
//
// The shell interprets the whole text: quoting, ";", "|", "$(...)" and the
// rest. Callers must never pass text that came from outside (answer files,
// directory entries, CGI variables) as or into `command`.
[[nodiscard]] int setupExecProgram(const char* command, const char* dir);

#endif
