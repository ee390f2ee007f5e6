#ifndef SETUP_BASE_GMTIME_H
#define SETUP_BASE_GMTIME_H

// Writes the current UTC time as "%Y%m%d%H%M%SZ" into buffer (at most size
// bytes, terminator included); an empty text when it does not fit.
void setupGetGmtime(char* buffer, int size);

// Same as setupGetGmtime, under the name the settings code uses.
void get_gmtime(char* buffer, int size);

#endif
