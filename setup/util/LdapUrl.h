// Now setup/configdir/LdapUrl.h; this path stays for programs that include it.
#include "setup/configdir/LdapUrl.h"
