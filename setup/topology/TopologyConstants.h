// Names of the configuration directory's tree and of the setup keys, one
// header per concern; this one includes them all.
//
// Each constant is a pointer to its text; callers read the pointer at each use,
// so an embedding program may point one elsewhere before calling the library.
#ifndef QV_SETUP_TOPOLOGY_TOPOLOGYCONSTANTS_H
#define QV_SETUP_TOPOLOGY_TOPOLOGYCONSTANTS_H

#include "setup/base/DirectoryNames.h"
#include "setup/base/LogLevels.h"
#include "setup/topology/AccessControl.h"
#include "setup/topology/AnswerFileKeys.h"
#include "setup/topology/DnNames.h"
#include "setup/topology/InstallDefaults.h"
#include "setup/topology/PackageKeys.h"
#include "setup/topology/SetupFileNames.h"

#endif
