/*
 * Maps a root directory and a dotted package name to a property bundle and looks up texts in it.
 * The handle from core_res_init_resource owns the bundle and the directory string, and
 * core_res_destroy_resource releases both, so texts obtained through it end with it.
 */
#include "setup/resources/CoreResource.h"

#include <cstdlib>
#include <cstring>
#include <string>

ResourceHandle* core_res_init_resource(const char* base, const char* package) {
    std::string path = base ? base : "";
    if (path.empty() || path.back() != '/')
        path += '/';
    // Root "/res" and package "a.b.c" give "/res/a/b/c", split below into directory "/res/a/b" and
    // bundle name "c".
    for (const char* p = package ? package : ""; *p; ++p)
        path += *p == '.' ? '/' : *p;
    size_t slash = path.rfind('/');  // always found: one was added above at the latest
    std::string directory = path.substr(0, slash);
    std::string name = path.substr(slash + 1);

    Bundle* bundle = PropertiesInit(directory.c_str(), name.c_str());
    if (!bundle)
        return nullptr;
    auto* handle = static_cast<ResourceHandle*>(calloc(1, sizeof(ResourceHandle)));
    // The handle does not hold the bundle yet, so a failed copy must release the two separately.
    if (!handle || !(handle->path = strdup(directory.c_str()))) {
        free(handle);
        PropertiesDestroy(bundle);
        return nullptr;
    }
    handle->propset = bundle;
    return handle;
}

char* core_res_getstring(ResourceHandle* handle, const char* key, const char* lang) {
    if (!handle || !key)
        return nullptr;
    return PropertiesGetString(handle->propset, key, lang);
}

void core_res_destroy_resource(ResourceHandle* handle) {
    if (!handle)
        return;
    PropertiesDestroy(handle->propset);
    free(handle->path);
    free(handle);
}
