// Names and suffixes of the setup's own files.
#ifndef SETUP_TOPOLOGY_SETUPFILENAMES_H
#define SETUP_TOPOLOGY_SETUPFILENAMES_H

extern const char* INF_SUFFIX;
extern const char* LOG_SUFFIX;
extern const char* TESSAVINE_INF;
extern const char* INSTALL_INF;
extern const char* UNINSTALL_INF;
extern const char* SETUP_DIR;
extern const char* INSTALL_LOG;

#endif
