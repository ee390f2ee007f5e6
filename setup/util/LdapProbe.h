// Now setup/configdir/LdapProbe.h; this path stays for programs that include it.
#include "setup/configdir/LdapProbe.h"
