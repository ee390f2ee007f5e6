// Now setup/base/Gmtime.h; this path stays for programs that include it.
#include "setup/base/Gmtime.h"
