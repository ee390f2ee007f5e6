#ifndef REMOVER_STOPCHECK_H
#define REMOVER_STOPCHECK_H

// Before anything is changed, the removal finds out whether stopping the
// instance could tell if it runs: its pid file is looked up as the stop
// looks it up, from the server root's descriptor without following a link
// at any step, and nothing is signalled. False, with the reason in why, when the instance directory or its pid file cannot be used (a link
// on the way, not a small regular file, no pid from 2 to the system's
// limit), the process it names cannot be opened or looked at in whole, so
// that whose it is cannot be told (/proc hidden, another user's process), or
// it is the instance's and may not be signalled. True when no instance is
// designated, nothing of it can be running, or its process can be reached.
#include <string>

[[nodiscard]] bool canTellWhetherInstanceRuns(std::string& why);

#endif
