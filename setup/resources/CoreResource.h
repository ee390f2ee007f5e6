// Localized texts by package name: a.b.c names the bundle c in the
// subdirectory a/b of the resource root.
#ifndef QV_SETUP_RESOURCES_CORERESOURCE_H
#define QV_SETUP_RESOURCES_CORERESOURCE_H

#include "setup/resources/PropertyBundle.h"

struct ResourceHandle {
    char* path;  // the bundle's directory
    Bundle* propset;
};

// Null when the bundle's default file does not exist.
ResourceHandle* core_res_init_resource(const char* base, const char* package);
// The text belongs to the bundle (not const only so that callers keeping it
// in a char* still compile; never write to it or free it); null when handle
// or key is null or the key is absent.
char* core_res_getstring(ResourceHandle* handle, const char* key, const char* lang);
void core_res_destroy_resource(ResourceHandle* handle);

#endif
