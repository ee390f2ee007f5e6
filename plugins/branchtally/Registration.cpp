// The entry point: registration with the server and the argument echo.
//
// One counted add, from registration to the counter write (each file defines
// its helpers first and ends with what the step before it calls):
//   Registration.cpp     QVSubtreeEntryCounterPostOp_Init registers postop_add
//                        and makes the locks (CounterLocks.cpp: initCounterLock)
//   PostOpHandlers.cpp   postop_add -> postop_common -> postop_prolog: did the
//                        add succeed (OperationResult.cpp), the settings
//                        (PluginArgs.cpp: parsePluginArgs, SettingsParse.cpp)
//   ObjectClass.cpp      entryHasObjectClass: does the added entry count
//   AncestorWalk.cpp     findCountersAndUpdate: each parent up to the top
//   CounterSearch.cpp    dnHasObjectClass -> readPblockAndEntry: is the parent
//                        a counter entry
//   CounterWrite.cpp     updateCounterByDN -> updateCounter -> compareAndSet:
//                        the counter write, under the two counter locks
// Deletes and modifies take the same path with the entry as it was before,
// kept by PreOpHandlers.cpp in CaptureTable.cpp; a move of a subtree walks
// both ancestor chains (AncestorWalk.cpp: moveCounters).
#include "plugins/branchtally/Branchtally.h"
#include "plugins/branchtally/PluginArgs.h"
#include "plugins/branchtally/PluginTexts.h"

#include <cstring>

namespace {

char descId[] = "Subtree Entry Counter";
char descVendor[] = "Calderon, Inc.";
char descVersion[] = "5.2_Patch_3";
char descText[] = "Maintain counts of entries with a particular object class";
Slapi_PluginDesc pluginDesc = {descId, descVendor, descVersion, descText};

char pluginVersion[] = SLAPI_PLUGIN_VERSION_01;

constexpr size_t kEchoSize = 10240;

// Appends as much of text as fits; the echo is cut, never overrun.
void appendBounded(char* buffer, size_t* used, const char* text) {
    size_t room = kEchoSize - 1 - *used;
    size_t n = std::strlen(text);
    if (n > room)
        n = room;
    std::memcpy(buffer + *used, text, n);
    *used += n;
    buffer[*used] = '\0';
}

}  // namespace

extern "C" int QVSubtreeEntryCounterPostOp_Init(Slapi_PBlock* pb) {
    int code = 0;
    int argc = 0;
    char** argv = nullptr;
    if (slapi_pblock_set(pb, SLAPI_PLUGIN_VERSION, pluginVersion) != 0)
        code = 1;
    else if (slapi_pblock_set(pb, SLAPI_PLUGIN_DESCRIPTION, &pluginDesc) != 0)
        code = 2;
    else if (slapi_pblock_set(pb, SLAPI_PLUGIN_POST_ADD_FN, reinterpret_cast<void*>(&postop_add)) != 0)
        code = 3;
    else if (slapi_pblock_set(pb, SLAPI_PLUGIN_POST_MODIFY_FN, reinterpret_cast<void*>(&postop_modify)) != 0)
        code = 4;
    else if (slapi_pblock_set(pb, SLAPI_PLUGIN_POST_DELETE_FN, reinterpret_cast<void*>(&postop_delete)) != 0)
        code = 5;
    else if (slapi_pblock_set(pb, SLAPI_PLUGIN_PRE_DELETE_FN, reinterpret_cast<void*>(&preop_delete)) != 0)
        code = 6;
    else if (slapi_pblock_set(pb, SLAPI_PLUGIN_PRE_MODIFY_FN, reinterpret_cast<void*>(&preop_modify)) != 0)
        code = 7;
    else if (slapi_pblock_set(pb, SLAPI_PLUGIN_PRE_MODRDN_FN, reinterpret_cast<void*>(&preop_modrdn)) != 0)
        code = 8;
    else if (slapi_pblock_set(pb, SLAPI_PLUGIN_POST_MODRDN_FN, reinterpret_cast<void*>(&postop_modrdn)) != 0)
        code = 9;
    else if (slapi_pblock_get(pb, SLAPI_PLUGIN_ARGC, &argc) != 0)
        code = 10;
    else if (slapi_pblock_get(pb, SLAPI_PLUGIN_ARGV, &argv) != 0)
        code = 11;

    // The locks are needed whatever happened above.
    if (initCounterLock() != 0)
        code = 12;

    if (code != 0) {
        slapi_log_error(SLAPI_LOG_PLUGIN, BT_LOG_INIT, "Error: %d\n", code);
        return -1;
    }

    branchtally::keepLoadArguments(argc, argv);

    char echo[kEchoSize];
    size_t used = 0;
    echo[0] = '\0';
    for (int i = 0; argv != nullptr && i < argc; ++i) {
        if (argv[i] == nullptr)
            continue;
        appendBounded(echo, &used, "\"");
        appendBounded(echo, &used, argv[i]);
        appendBounded(echo, &used, "\" ");
    }
    slapi_log_error(SLAPI_LOG_PLUGIN, BT_LOG_INIT, "plugin loaded with arguments %s\n", echo);
    return 0;
}
