/*
 * Defines the level words, each under a long and a short name with equal text.
 */
#include "setup/base/LogLevels.h"

const char* SETUP_LOG_FATAL = "Fatal";
const char* SETUP_LOG_START = "Start";
const char* SETUP_LOG_SUCCESS = "Success";
const char* SETUP_LOG_WARN = "Warning";
const char* SETUP_LOG_INFO = "Info";
const char* FATAL = "Fatal";
const char* START = "Start";
const char* SUCCESS = "Success";
const char* WARN = "Warning";
const char* INFO = "Info";
