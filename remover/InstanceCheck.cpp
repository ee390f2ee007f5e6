#include "remover/InstanceCheck.h"

#include "remover/InstancePath.h"

#include <cstring>

std::string checkInstanceTarget(const char* name, size_t nameLength, const char* serverName, const char* serverRoot) {
    std::string shown = name ? std::string(name) : std::string();
    if (!name || !isInstanceId(name, nameLength))
        return "the instance identifier \"" + shown + "\" is not a single directory name";
    if (!isServerRoot(serverRoot))
        return std::string("WARBLET_ROOT \"") + (serverRoot ? serverRoot : "<undefined>") +
               "\" is not an absolute path";
    if (serverName && strcmp(serverName, name) != 0)
        return "the instance \"" + shown + "\" is not the server named by SCRIPT_NAME (\"" +
               (serverName ? serverName : "<undefined>") + "\")";
    return std::string();
}
