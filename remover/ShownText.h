// Lives in setup/text/ShownText.h now.
#include "setup/text/ShownText.h"
