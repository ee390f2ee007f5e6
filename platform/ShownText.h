#ifndef PLATFORM_SHOWNTEXT_H
#define PLATFORM_SHOWNTEXT_H

// The escaping lives in setup/text/ShownText.h; the stand-in's callers name it
// qvadm::shown.
#include "setup/text/ShownText.h"

namespace qvadm {
using ::shown;
}  // namespace qvadm

#endif
