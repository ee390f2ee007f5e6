/*
 * Defines the file names, suffixes and directory name that setup uses for its information and log
 * files.
 */
#include "setup/topology/SetupFileNames.h"

const char* INF_SUFFIX = ".inf";
const char* LOG_SUFFIX = ".log";
const char* TESSAVINE_INF = "setup.inf";
const char* INSTALL_INF = "install.inf";
const char* UNINSTALL_INF = "uninstall.inf";
const char* SETUP_DIR = "setup";
const char* INSTALL_LOG = "setup.log";
