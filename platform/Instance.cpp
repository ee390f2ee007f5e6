// Where an instance lives: WARBLET_ROOT/identifier, named by SCRIPT_NAME.
#include "platform/standin.h"

#include <cstdlib>
#include <cstring>
#include <string>

extern "C" const char* const QVADM_PID_FILE = "logs/pid";

namespace {
// One path component: not empty, not "." or "..", no "/" and no control
// character (NUL included).
bool isInstanceId(const char* s, size_t len) {
    if (!s || len == 0)
        return false;
    if (memchr(s, '\0', len) || memchr(s, '/', len))
        return false;
    // A control character (a trailing line break, say) would name another
    // directory than the one shown, and could forge a status line.
    for (size_t i = 0; i < len; ++i)
        if (static_cast<unsigned char>(s[i]) < 0x20 || s[i] == 0x7f)
            return false;
    if ((len == 1 && s[0] == '.') || (len == 2 && s[0] == '.' && s[1] == '.'))
        return false;
    return true;
}

bool isServerRoot(const char* root) { return root && root[0] == '/'; }
}  // namespace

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
