#include "setup/util/ExecProgram.h"

#include "setup/util/InstallLog.h"
#include "setup/util/SetupFiles.h"

#include <unistd.h>

#include <cstdlib>

int setupExecProgram(const char* command, const char* dir) {
    if (command == nullptr) {
        setupLogMessage("info", "setup", "setupExecProgram called with no program");
        return 0;
    }
    // A command line with arguments is no file name, so it still runs.
    if (!setupFileExists(command))
        setupLogMessage("info", "setup", "setupExecProgram called with invalid program %s", command);

    char* saved = nullptr;
    if (dir != nullptr) {
        // Without a way back, or in the wrong directory, the command must not run.
        saved = getcwd(nullptr, 0);
        if (saved == nullptr)
            return -1;
        if (chdir(dir) != 0) {
            free(saved);
            return -1;
        }
    }
    int status = system(command);
    if (saved != nullptr) {
        if (chdir(saved) != 0)
            setupLogMessage("info", "setup", "setupExecProgram could not return to %s", saved);
        free(saved);
    }
    return status;
}
