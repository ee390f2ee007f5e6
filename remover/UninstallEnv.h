#ifndef REMOVER_UNINSTALLENV_H
#define REMOVER_UNINSTALLENV_H

// Returned when a value of the answer file cannot be used safely (an unsafe
// identifier or server root, a text longer than its room): nothing was
// changed, and the reason is on standard error.
constexpr int UNINST_REFUSED = 2;

// Reads the answer file, sets REQUEST_METHOD, QUERY_STRING, WARBLET_ROOT and
// SCRIPT_NAME, and removes the instance's entries from the configuration
// directory. 0, 1 when the answer file's document cannot be made, or
// UNINST_REFUSED.
int ds_uninst_set_cgi_env(const char* answerFile);

#endif
