// The answer file as the remover reads it: any text is refused or gives
// values that are safe to use (run with -close_fd_mask=2: each refusal says
// why on standard error).
#include "setup/util/InstancePath.h"
#include "remover/UninstallEnv.h"
#include "tests/support/ScratchDir.h"

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <strings.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static qvtest::ScratchDir scratch("qvanswers");
    const std::string path = scratch / "answer.inf";
    if (scratch.path().empty())
        abort();
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    UninstallAnswers a;
    int rc = readUninstallAnswers(path.c_str(), a);
    if (rc != 0 && rc != 1 && rc != UNINST_REFUSED)
        abort();
    if (rc != 0)
        return 0;
    if (a.haveIdentifier && !isInstanceId(a.identifier.c_str(), a.identifier.size()))
        abort();
    if (a.haveServerRoot && !isServerRoot(a.serverRoot.c_str()))
        abort();
    // the URL keeps to the schemes that the connection takes, whatever was given
    if (strncasecmp(a.url.c_str(), "ldap://", 7) != 0 && strncasecmp(a.url.c_str(), "ldaps://", 8) != 0 &&
        strncasecmp(a.url.c_str(), "ldapi://", 8) != 0)
        abort();
    if (a.timeoutSeconds < 0 || a.timeoutSeconds > 3600)
        abort();
    return 0;
}
