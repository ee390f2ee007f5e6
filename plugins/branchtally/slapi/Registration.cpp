// The entry point: registration with the server and the argument echo.
//
// One counted add, from registration to the counter write:
//   Registration.cpp   QVSubtreeEntryCounterPostOp_Init gives the line a slot
//                      and registers that slot's handlers
//   SlapiInstance.cpp  before(): the core takes its locks (core/Instance.cpp,
//                      core/LockTable.cpp) and keeps the added entry's state;
//                      after(): the core counts and writes the deltas
//                      (core/Combiner.cpp) through SlapiHost.cpp
//   StartCheck.cpp     start(): the settings against the schema, duplicates
#include "plugins/branchtally/Branchtally.h"
#include "plugins/branchtally/slapi/InternalErrors.h"
#include "plugins/branchtally/slapi/PluginArgs.h"
#include "plugins/branchtally/slapi/PluginTexts.h"
#include "plugins/branchtally/slapi/SlapiInstance.h"

#include <array>
#include <cstring>
#include <utility>

namespace {

using branchtally::slapi::instanceAt;
using branchtally::slapi::kMaxInstances;
using Kind = branchtally::core::Kind;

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

// The handlers of one slot. The server passes only the block, so the slot is
// in the function itself.
using Handler = int (*)(Slapi_PBlock*);
struct Handlers {
    Handler preAdd, preDelete, preModify, preModrdn, postAdd, postDelete, postModify, postModrdn, start, close;
};

template <int N>
constexpr Handlers handlersOf() {
    return {[](Slapi_PBlock* pb) { return instanceAt(N)->before(pb, Kind::add); },
            [](Slapi_PBlock* pb) { return instanceAt(N)->before(pb, Kind::remove); },
            [](Slapi_PBlock* pb) { return instanceAt(N)->before(pb, Kind::modify); },
            [](Slapi_PBlock* pb) { return instanceAt(N)->before(pb, Kind::rename); },
            [](Slapi_PBlock* pb) { return instanceAt(N)->after(pb, Kind::add); },
            [](Slapi_PBlock* pb) { return instanceAt(N)->after(pb, Kind::remove); },
            [](Slapi_PBlock* pb) { return instanceAt(N)->after(pb, Kind::modify); },
            [](Slapi_PBlock* pb) { return instanceAt(N)->after(pb, Kind::rename); },
            [](Slapi_PBlock* pb) { return instanceAt(N)->start(pb); },
            [](Slapi_PBlock* pb) { return instanceAt(N)->close(pb); }};
}

template <int... N>
constexpr auto handlerTable(std::integer_sequence<int, N...>) {
    return std::array<Handlers, sizeof...(N)>{handlersOf<N>()...};
}

const auto kHandlers = handlerTable(std::make_integer_sequence<int, kMaxInstances>());

void* fn(Handler h) { return reinterpret_cast<void*>(h); }

// Registers the slot's handlers; 0 or the failed step.
int registerHandlers(Slapi_PBlock* pb, const Handlers& h) {
    struct {
        int id;
        Handler handler;
        int code;
    } steps[] = {
        {SLAPI_PLUGIN_POST_ADD_FN, h.postAdd, branchtally::kInitPostAdd},
        {SLAPI_PLUGIN_POST_MODIFY_FN, h.postModify, branchtally::kInitPostModify},
        {SLAPI_PLUGIN_POST_DELETE_FN, h.postDelete, branchtally::kInitPostDelete},
        {SLAPI_PLUGIN_PRE_DELETE_FN, h.preDelete, branchtally::kInitPreDelete},
        {SLAPI_PLUGIN_PRE_MODIFY_FN, h.preModify, branchtally::kInitPreModify},
        {SLAPI_PLUGIN_PRE_MODRDN_FN, h.preModrdn, branchtally::kInitPreModrdn},
        {SLAPI_PLUGIN_POST_MODRDN_FN, h.postModrdn, branchtally::kInitPostModrdn},
        {SLAPI_PLUGIN_PRE_ADD_FN, h.preAdd, branchtally::kInitPreAdd},
        {SLAPI_PLUGIN_START_FN, h.start, branchtally::kInitStartClose},
        {SLAPI_PLUGIN_CLOSE_FN, h.close, branchtally::kInitStartClose},
    };
    for (auto& s : steps)
        if (slapi_pblock_set(pb, s.id, fn(s.handler)) != 0)
            return s.code;
    return 0;
}

}  // namespace

// The first line's handlers under their exported names.
extern "C" int postop_add(Slapi_PBlock* pb) { return kHandlers[0].postAdd(pb); }
extern "C" int postop_delete(Slapi_PBlock* pb) { return kHandlers[0].postDelete(pb); }
extern "C" int postop_modify(Slapi_PBlock* pb) { return kHandlers[0].postModify(pb); }
extern "C" int postop_modrdn(Slapi_PBlock* pb) { return kHandlers[0].postModrdn(pb); }
extern "C" int preop_delete(Slapi_PBlock* pb) { return kHandlers[0].preDelete(pb); }
extern "C" int preop_modify(Slapi_PBlock* pb) { return kHandlers[0].preModify(pb); }
extern "C" int preop_modrdn(Slapi_PBlock* pb) { return kHandlers[0].preModrdn(pb); }

extern "C" int QVSubtreeEntryCounterPostOp_Init(Slapi_PBlock* pb) {
    int code = 0;
    int argc = 0;
    char** argv = nullptr;
    int slot = -1;
    if (slapi_pblock_set(pb, SLAPI_PLUGIN_VERSION, pluginVersion) != 0)
        code = branchtally::kInitVersion;
    else if (slapi_pblock_set(pb, SLAPI_PLUGIN_DESCRIPTION, &pluginDesc) != 0)
        code = branchtally::kInitDescription;
    else if ((slot = branchtally::slapi::takeSlot()) < 0)
        code = branchtally::kInitState;
    else
        code = registerHandlers(pb, kHandlers[static_cast<size_t>(slot)]);
    if (code == 0 && slapi_pblock_get(pb, SLAPI_PLUGIN_ARGC, &argc) != 0)
        code = branchtally::kInitArgumentCount;
    else if (code == 0 && slapi_pblock_get(pb, SLAPI_PLUGIN_ARGV, &argv) != 0)
        code = branchtally::kInitArgumentVector;

    // The exported keyed list's lock is needed whatever happened above.
    if (initCounterLock() != 0)
        code = branchtally::kInitState;

    if (code != 0) {
        slapi_log_error(SLAPI_LOG_PLUGIN, BT_LOG_INIT, "Error: %d\n", code);
        return -1;
    }

    branchtally::keepLoadArguments(argc, argv);
    branchtally::slapi::SlapiInstance* instance = instanceAt(slot);
    instance->configure(pb, argc, argv);
    if (!instance->registerExtension())
        slapi_log_error(SLAPI_LOG_PLUGIN, BT_LOG_INIT,
                        "operation extension not available (plug-in added while the server runs): state is kept by "
                        "operation block\n");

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
