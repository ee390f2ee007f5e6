// Lives in setup/util/PidFile.h now.
#include "setup/util/PidFile.h"
