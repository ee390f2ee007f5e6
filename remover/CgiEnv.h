#ifndef REMOVER_CGIENV_H
#define REMOVER_CGIENV_H

// Sets up the CGI request from REQUEST_METHOD ("GET" or "POST"): 0 when set
// up, 1 after writing the failure status lines to standard output.
int init_ds_env();

#endif
