/*
 * Tests the name, the root and the match with the server name in that order, and returns the first
 * reason for refusing.
 */
#include "remover/InstanceCheck.h"

#include "setup/util/InstancePath.h"

#include <cstring>

Said checkInstanceTarget(const char* name, size_t nameLength, const char* serverName, const char* serverRoot) {
    std::string shownName = name ? std::string(name) : std::string();
    if (!name || !isInstanceId(name, nameLength))
        return "the instance identifier \"" + taken(shownName) + "\" is not a single directory name";
    if (!isServerRoot(serverRoot))
        return "WARBLET_ROOT \"" + taken(serverRoot) + "\" is not an absolute path";
    // Here name is known not to be null; without a serverName there is nothing to compare.
    if (serverName && strcmp(serverName, name) != 0)
        return "the instance \"" + taken(shownName) + "\" is not the server named by SCRIPT_NAME (\"" +
               taken(serverName) + "\")";
    return Said();
}
