#ifndef PLATFORM_ADMIN_H
#define PLATFORM_ADMIN_H

// The calls of the two administration libraries that an instance removal
// uses, and nothing else: our stand-in implements them, and a real library
// can take its place. An instance named by its identifier lives in
// WARBLET_ROOT/identifier and, while it runs, keeps its process id in
// logs/pid below that directory. What only the stand-in offers (timeouts and
// hooks for tests) is declared in platform/standin.h.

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
// ends early or does not arrive in time.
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
// or unsafe (an identifier that is not one path component, a WARBLET_ROOT
// that is not an absolute path).
const char* ds_get_install_root(void);

// Stops the designated instance: 0 when its process ended after SIGTERM,
// -3 when no such process runs (no instance designated, no pid file, the
// process is gone, or the process is not the instance's: it neither runs
// from the instance directory nor names it or a path below it on its
// command line, or it is the caller or one of its ancestors; that last case
// is named on standard error), -1 when the instance or its pid file cannot
// be used (a link on the way, not a small regular file, not a pid from 2 to
// the system's limit), when the process cannot be looked at in whole (/proc
// hidden, another user's process) so that whose it is cannot be told, or
// when it may not be signalled, -2 when the process was still there when the wait ran
// out. The signal goes through a pidfd held since before the identity check.
// Reasons for -1 are written to standard error.
int ds_bring_down_server(void);

// The names in dir without "." and "..", null-terminated; null when the
// directory cannot be read. The list belongs to the caller (the stand-in
// releases it with qvadm_free_file_list).
char** ds_get_file_list(const char* dir);

// Status lines of the administration server on standard output, and the
// same reason in plain words on standard error.
void ds_report_error(int type, const char* item, const char* text);
void rpt_success(const char* text);

}  // extern "C"

#endif
