#ifndef PLATFORM_ADMIN_H
#define PLATFORM_ADMIN_H

// Our stand-in for the administration libraries that an instance removal
// calls. An instance named by its identifier lives in WARBLET_ROOT/identifier
// and, while it runs, keeps its process id in logs/pid below that directory.

#include <stddef.h>
#include <stdio.h>

extern "C" {

// Administration utility library: prepares the framework; always 0.
int ADMUTIL_Init(void);

// Parse URL-encoded form data ("a=b&c=d", "+" and %XX escapes) from a query
// string or from a request body of exactly CONTENT_LENGTH bytes (decimal
// digits, at most 1 MiB; no CONTENT_LENGTH means no body, and standard input
// is then not read). Variables of an earlier call are replaced. 0 on
// success, -1 when CONTENT_LENGTH is not a number or too large, or the body
// ends early or does not arrive in time (see qvadm_set_body_timeout_ms).
int ds_get_begin(const char* queryString);
int ds_post_begin(FILE* in);

// The decoded value of the first variable of that name, or null. The text
// belongs to the library and stays valid until the next *_begin call.
const char* ds_get_cgi_var(const char* name);

// The identifier that SCRIPT_NAME ("/" identifier "/Tasks/...") designates,
// or null without SCRIPT_NAME. The text is the library's, valid until the
// next call.
const char* ds_get_server_name(void);

// WARBLET_ROOT "/" the designated identifier, or null when either is missing
// or unsafe (see qvadm_is_instance_id, qvadm_is_server_root).
const char* ds_get_install_root(void);

// Stops the designated instance: 0 when its process ended after SIGTERM,
// -3 when no such process runs (no instance designated, no pid file, the
// process is gone, or the process is not the instance's: it neither runs
// from the instance directory nor names it or a path below it on its
// command line, or it is the caller or one of its ancestors; that last case
// is named on standard error), -1 when the instance or its pid file cannot
// be used (a link on the way, not a small regular file, not a pid from 2 to
// the system's limit), -2 when the process was still there when the wait ran
// out. The signal goes through a pidfd held since before the identity check.
// Reasons for -1 are written to standard error.
int ds_bring_down_server(void);

// The names in dir without "." and "..", null-terminated; null when the
// directory cannot be read. Release with qvadm_free_file_list.
char** ds_get_file_list(const char* dir);

// Status lines of the administration server on standard output, and the
// same reason in plain words on standard error.
void ds_report_error(int type, const char* item, const char* text);
void rpt_success(const char* text);

// ---- our own additions ----

// Bytes of the decoded value (a %00 escape shows here but not in the text),
// or -1 when there is no such variable.
long qvadm_cgi_var_length(const char* name);

// True when s (of len bytes) is one path component: not empty, not "." or
// "..", no "/" and no control character (NUL included).
int qvadm_is_instance_id(const char* s, size_t len);

// True when root is an absolute path.
int qvadm_is_server_root(const char* root);

void qvadm_free_file_list(char** list);

// How long ds_bring_down_server waits for the process to end (default 30 s).
void qvadm_set_stop_timeout_ms(long ms);

// What ds_bring_down_server would find, without signalling anything: 0 when
// the instance's process runs, -3 when none does, -1 when it cannot be told.
int qvadm_check_stop(void);

// The pid that a pid file's bytes hold: decimal digits, at most one trailing
// line break, a value from 2 up to the system's pid limit; else -1.
long qvadm_parse_pid(const char* text, size_t length);

// For tests only: called right after ds_bring_down_server has sent SIGTERM.
void qvadm_set_stop_signalled_hook(void (*hook)(void));

// How long ds_post_begin waits for each part of the body (default 10 s).
void qvadm_set_body_timeout_ms(long ms);

// The place of the pid file below an install root.
extern const char* const QVADM_PID_FILE;

}  // extern "C"

#endif
