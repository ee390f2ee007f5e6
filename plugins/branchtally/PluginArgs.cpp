// The three settings from the argument vector, and the internal error report.
#include "plugins/branchtally/Branchtally.h"

#include <cstdlib>
#include <cstring>

namespace {

// Copy of the load-time arguments; lives until the process ends.
int keptArgc = 0;
char** keptArgv = nullptr;

const char* const kNames[3] = {"counterAttribute", "counterObjectClass", "requiredObjectClass"};

}  // namespace

namespace branchtally {

// Called by the entry point, which the server runs once before any handler.
void keepLoadArguments(int argc, char** argv) {
  if (keptArgv != nullptr || argc <= 0 || argv == nullptr) return;
  char** copy = static_cast<char**>(std::calloc(static_cast<size_t>(argc) + 1, sizeof(char*)));
  if (copy == nullptr) return;
  int kept = 0;
  for (int i = 0; i < argc; ++i) {
    if (argv[i] == nullptr) continue;
    char* text = strdup(argv[i]);
    if (text == nullptr) break;
    copy[kept++] = text;
  }
  keptArgc = kept;
  keptArgv = copy;
}

bool loadArguments(int* argc, char*** argv) {
  if (keptArgv == nullptr) return false;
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
  if (slapi_pblock_get(pb, SLAPI_PLUGIN_ARGC, &argc) != 0) return op_error(10);
  if (slapi_pblock_get(pb, SLAPI_PLUGIN_ARGV, &argv) != 0) return op_error(11);
  // Some servers hand the arguments only to the entry point.
  if (argc == 0 && argv == nullptr) branchtally::loadArguments(&argc, &argv);

  char** outputs[3] = {counterAttribute, counterObjectClass, requiredObjectClass};
  for (int i = 0; argv != nullptr && i < argc; ++i) {
    char* arg = argv[i];
    if (arg == nullptr) continue;
    char* eq = std::strchr(arg, '=');
    if (eq == nullptr) return op_error(12);
    size_t keyLength = static_cast<size_t>(eq - arg);
    for (int n = 0; n < 3; ++n) {
      // The key must be the name or a leading part of it.
      if (keyLength <= std::strlen(kNames[n]) && std::strncmp(arg, kNames[n], keyLength) == 0) {
        *outputs[n] = eq + 1;
        break;
      }
    }
  }
  if (*counterAttribute == nullptr || *counterObjectClass == nullptr || *requiredObjectClass == nullptr)
    return op_error(13);
  return 0;
}
