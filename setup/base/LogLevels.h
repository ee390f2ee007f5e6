// Setup-log levels, with their short names.
#ifndef SETUP_BASE_LOGLEVELS_H
#define SETUP_BASE_LOGLEVELS_H

extern const char* SETUP_LOG_FATAL;
extern const char* SETUP_LOG_START;
extern const char* SETUP_LOG_SUCCESS;
extern const char* SETUP_LOG_WARN;
extern const char* SETUP_LOG_INFO;
// The pointers are not const: a short name is a variable of its own, and reassigning it leaves the
// long one unchanged.
extern const char* FATAL;
extern const char* START;
extern const char* SUCCESS;
extern const char* WARN;
extern const char* INFO;

#endif
