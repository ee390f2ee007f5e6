// The three settings from the argument vector, and the internal error report.
#include "plugins/branchtally/Branchtally.h"
#include "plugins/branchtally/slapi/InternalErrors.h"
#include "plugins/branchtally/slapi/PluginArgs.h"
#include "plugins/branchtally/slapi/PluginTexts.h"
#include "plugins/branchtally/SettingsParse.h"

#include <cstdlib>
#include <cstring>

namespace {

// Copy of the load-time arguments; lives until the process ends.
int keptArgc = 0;
char** keptArgv = nullptr;

}  // namespace

namespace branchtally {

// Called by the entry point, which the server runs once before any handler.
void keepLoadArguments(int argc, char** argv) {
    if (keptArgv != nullptr || argc <= 0 || argv == nullptr)
        return;
    char** copy = static_cast<char**>(std::calloc(static_cast<size_t>(argc) + 1, sizeof(char*)));
    if (copy == nullptr)
        return;
    int kept = 0;
    for (int i = 0; i < argc; ++i) {
        if (argv[i] == nullptr)
            continue;
        char* text = strdup(argv[i]);
        if (text == nullptr)
            break;
        copy[kept++] = text;
    }
    keptArgc = kept;
    keptArgv = copy;
}

bool loadArguments(int* argc, char*** argv) {
    if (keptArgv == nullptr)
        return false;
    *argc = keptArgc;
    *argv = keptArgv;
    return true;
}

}  // namespace branchtally

extern "C" int op_error(int code) {
    slapi_log_error(SLAPI_LOG_PLUGIN, BT_LOG_UTILS, "Internal error: %d\n", code);
    return 1;
}

extern "C" int parsePluginArgs(Slapi_PBlock* pb, char** counterAttribute, char** counterObjectClass,
                               char** requiredObjectClass) {
    int argc = 0;
    char** argv = nullptr;
    if (slapi_pblock_get(pb, SLAPI_PLUGIN_ARGC, &argc) != 0)
        return op_error(branchtally::kErrArgumentCount);
    if (slapi_pblock_get(pb, SLAPI_PLUGIN_ARGV, &argv) != 0)
        return op_error(branchtally::kErrArgumentVector);
    // Some servers hand the arguments only to the entry point.
    if (argc == 0 && argv == nullptr)
        branchtally::loadArguments(&argc, &argv);

    int code =
        branchtally::parseSettingArguments(argc, argv, counterAttribute, counterObjectClass, requiredObjectClass);
    if (code != 0)
        return op_error(code);
    return 0;
}
