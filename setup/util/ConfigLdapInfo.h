// Now setup/configdir/ConfigLdapInfo.h; this path stays for programs that include it.
#include "setup/configdir/ConfigLdapInfo.h"
