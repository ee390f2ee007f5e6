#ifndef PLATFORM_STANDIN_H
#define PLATFORM_STANDIN_H

// What only our stand-in for the administration libraries offers: controls
// and views for its own tests and for the remover's test programs. No real
// administration library has these, so the remover's own code never uses
// them; it includes platform/admin.h alone.

#include "platform/admin.h"

extern "C" {

// Releases a list of ds_get_file_list.
void qvadm_free_file_list(char** list);

// Bytes of the decoded value (a %00 escape shows here but not in the text),
// or -1 when there is no such variable.
long qvadm_cgi_var_length(const char* name);

// How long ds_post_begin waits for each part of the body (default 10 s).
void qvadm_set_body_timeout_ms(long ms);

// How long ds_bring_down_server waits for the process to end (default 30 s).
void qvadm_set_stop_timeout_ms(long ms);

// What ds_bring_down_server would find, without signalling anything: 0 when
// the instance's process runs, -3 when none does, -1 when it cannot be told.
int qvadm_check_stop(void);

// The pid that a pid file's bytes hold: decimal digits, at most one trailing
// line break, a value from 2 up to the system's pid limit; else -1.
long qvadm_parse_pid(const char* text, size_t length);

// Called right after ds_bring_down_server has sent SIGTERM.
void qvadm_set_stop_signalled_hook(void (*hook)(void));

// The place of the pid file below an install root.
extern const char* const QVADM_PID_FILE;

}  // extern "C"

#endif
