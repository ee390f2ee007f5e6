// Fuzzes the reading of the plug-in's settings from its argument vector.
// Input: the arguments, separated by NUL bytes. The first byte chooses whether
// the operation's block carries them or only the load did.
#include "plugins/branchtally/Branchtally.h"
#include "plugins/branchtally/slapi/PluginArgs.h"

#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

struct slapi_pblock {
    int argc;
    char** argv;
};

extern "C" int slapi_pblock_get(Slapi_PBlock* pb, int id, void* value) {
    if (id == SLAPI_PLUGIN_ARGC)
        *static_cast<int*>(value) = pb->argc;
    else if (id == SLAPI_PLUGIN_ARGV)
        *static_cast<char***>(value) = pb->argv;
    else
        return -1;
    return 0;
}

extern "C" int slapi_log_error(int, const char*, const char*, ...) { return 0; }

namespace {

// A setting must point just past the first "=" of one argument.
bool pointsAfterFirstEquals(const char* setting, const std::vector<char*>& args) {
    for (char* a : args) {
        if (a == nullptr)
            continue;
        char* eq = std::strchr(a, '=');
        if (eq != nullptr && setting == eq + 1)
            return true;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    bool onlyAtLoad = data[0] & 1;
    std::vector<std::string> store;
    std::string current;
    for (size_t i = 1; i < size; ++i) {
        if (data[i] == 0) {
            store.push_back(current);
            current.clear();
        } else {
            current.push_back(static_cast<char>(data[i]));
        }
    }
    store.push_back(current);
    std::vector<char*> args;
    for (auto& s : store)
        args.push_back(&s[0]);
    args.push_back(nullptr);

    slapi_pblock pb{static_cast<int>(store.size()), args.data()};
    std::vector<char*> seen = args;
    if (onlyAtLoad) {
        // The load-time copy is kept once per process; compare against it.
        branchtally::keepLoadArguments(pb.argc, pb.argv);
        int keptArgc = 0;
        char** kept = nullptr;
        if (!branchtally::loadArguments(&keptArgc, &kept))
            return 0;
        seen.assign(kept, kept + keptArgc);
        pb = slapi_pblock{0, nullptr};
    }
    char *a = nullptr, *c = nullptr, *r = nullptr;
    int result = parsePluginArgs(&pb, &a, &c, &r);
    if (result != 0 && result != 1)
        std::abort();
    if (result == 0) {
        if (a == nullptr || c == nullptr || r == nullptr)
            std::abort();
        if (!pointsAfterFirstEquals(a, seen) || !pointsAfterFirstEquals(c, seen) || !pointsAfterFirstEquals(r, seen))
            std::abort();
    }
    return 0;
}
