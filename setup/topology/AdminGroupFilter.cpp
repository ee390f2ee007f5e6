#include "setup/topology/AdminGroupFilter.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

char* formAdminGroupFilter(const char* serverRoot) {
    if (serverRoot == nullptr)
        return nullptr;
    std::string filter = "(&(objectclass=qvAdminGroup)(qvConfigRoot=";
    for (const char* c = serverRoot; *c != '\0'; ++c) {
        if (*c == '*' || *c == '(' || *c == ')' || *c == '\\') {
            char hex[4];
            std::snprintf(hex, sizeof hex, "\\%02x", static_cast<unsigned char>(*c));
            filter += hex;
        } else {
            filter += *c;
        }
    }
    filter += "))";
    return strdup(filter.c_str());
}
