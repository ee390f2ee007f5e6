// slapd's own headers (from the configured source of the installed slapd),
// made readable to C++. slapd ships no headers for modules.
#ifndef PLUGINS_BRANCHTALLY_OVERLAY_SLAPDHEADERS_H
#define PLUGINS_BRANCHTALLY_OVERLAY_SLAPDHEADERS_H

#include <string.h>
#include <strings.h>

extern "C" {
#include "portable.h"
// ac/string.h declares strdup and strcasecmp without prototypes, which C++
// reads as conflicting declarations; what slap.h needs of it is this.
#define _AC_STRING_H
#define SAFEMEMCPY(d, s, n) memmove((d), (s), (n))
#define AC_MEMCPY(d, s, n) (SAFEMEMCPY((d), (s), (n)))
#define STRLENOF(s) (sizeof(s) - 1)
char* ldap_pvt_strtok(char* str, const char* delim, char** pos);
void*(lutil_memrchr)(const void* b, int c, size_t n);
#include "slap.h"
#include "slap-config.h"
}

#endif
