// Keys of the answer file that drives an installation or a removal.
#ifndef SETUP_TOPOLOGY_ANSWERFILEKEYS_H
#define SETUP_TOPOLOGY_ANSWERFILEKEYS_H

// Shares one variable per answer-file key, so callers need not spell the text. The characters are
// const but the pointers are not: assigning to one would change that key for the whole program.
extern const char* SERVER_LIST;
extern const char* SERVER_SRC;
extern const char* SERVER_ROOT;
extern const char* MACHINE_NAME;
extern const char* DS_ADMIN_DOMAIN;
extern const char* CONFIG_DS_HOST;
extern const char* CONFIG_DS_PORT;
extern const char* CONFIG_DS_SUFFIX;
extern const char* TQ_USER_ID;
extern const char* TQ_GROUP;
extern const char* CONFIG_LDAP_URL;
extern const char* MC_ADMIN_ID;
extern const char* MC_ADMIN_PWD;
extern const char* UG_LDAP_URL;
extern const char* UG_ADMIN_ID;
extern const char* UG_ADMIN_PWD;

#endif
