// Access-control items written on the configuration tree's entries. Those
// holding "%s" are filled with one DN by sprintf before they are written.
#ifndef SETUP_TOPOLOGY_ACCESSCONTROL_H
#define SETUP_TOPOLOGY_ACCESSCONTROL_H

extern const char* DEFAULT_ROOT_ACI_1;
extern const char* DEFAULT_ROOT_ACI_2;
extern const char* DEFAULT_ROOT_ACI_3;
extern const char* DEFAULT_TQ_CONTAINER_ACI;
extern const char* DEFAULT_GLOBAL_PREFS_ACI;
extern const char* DEFAULT_HOST_PREFS_ACI;
extern const char* DEFAULT_HOST_ACI;
extern const char* DEFAULT_ADMINGRP_ACI;
extern const char* DEFAULT_ADMINGRP4_ACI;
extern const char* DEFAULT_PRODUCT_ACI;
extern const char* DEFAULT_SIE_ACI_1;
extern const char* DEFAULT_SIE_ACI_2;
extern const char* DEFAULT_SIE_CONFIG_ACI;

#endif
