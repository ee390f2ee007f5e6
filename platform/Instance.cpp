// Where an instance lives: WARBLET_ROOT/identifier, named by SCRIPT_NAME.
#include "platform/standin.h"
#include "setup/util/InstancePath.h"

#include <cstdlib>
#include <cstring>
#include <string>

extern "C" const char* const QVADM_PID_FILE = "logs/pid";

extern "C" const char* ds_get_server_name(void) {
    static std::string name;
    const char* script = getenv("SCRIPT_NAME");
    if (!script)
        return nullptr;
    // The identifier is the first component; an empty one is handed on so
    // that the caller refuses it instead of falling back to something else.
    const char* p = script[0] == '/' ? script + 1 : script;
    const char* slash = strchr(p, '/');
    name.assign(p, slash ? static_cast<size_t>(slash - p) : strlen(p));
    return name.c_str();
}

extern "C" const char* ds_get_install_root(void) {
    static std::string root;
    const char* base = getenv("WARBLET_ROOT");
    // SCRIPT_NAME names the task's server; a request without one names it
    // through its InstanceName variable.
    const char* id = ds_get_server_name();
    if (!id)
        id = ds_get_cgi_var("InstanceName");
    if (!isServerRoot(base) || !id || !isInstanceId(id, strlen(id)))
        return nullptr;
    root.assign(base);
    if (root.size() > 1 && root.back() == '/')
        root.pop_back();
    if (root != "/")
        root.push_back('/');
    root.append(id);
    return root.c_str();
}
