#include "setup/util/InstancePath.h"

#include <cstring>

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
