#ifndef REMOVER_CGIENV_H
#define REMOVER_CGIENV_H

#include <stddef.h>

// Sets up the CGI request from REQUEST_METHOD ("GET" or "POST"): 0 when set
// up, 1 after writing the failure status lines to standard output.
int init_ds_env();

// Bytes of the decoded value of the request's variable name, whose text
// ds_get_cgi_var gave as libraryText: that text's length, or more when the
// value goes on past a decoded NUL, which C text cannot show.
size_t cgiVarLength(const char* name, const char* libraryText);

#endif
