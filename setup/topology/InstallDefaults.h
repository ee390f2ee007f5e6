// Installation defaults: configuration files, users, groups and roots.
#ifndef SETUP_TOPOLOGY_INSTALLDEFAULTS_H
#define SETUP_TOPOLOGY_INSTALLDEFAULTS_H

// Shares the installation defaults as plain C strings. The pointers are not const, so an
// assignment to one would be seen by all code using it.
extern const char* DEFAULT_LDAPSWITCH;
extern const char* DEFAULT_ADMINUSER;
extern const char* DEFAULT_TQUSERCONF;
extern const char* DEFAULT_ADMINCONF;
extern const char* DEFAULT_TQUSER;
extern const char* DEFAULT_TQGROUP;
extern const char* DEFAULT_SROOT;
extern const char* DEFAULT_CLIENTROOT;
extern const char* DEFAULT_INSTALL_TYPE;
extern const char* DEFAULT_SOURCE;

#endif
