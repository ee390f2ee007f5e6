// The journal reader on any bytes: it never crashes, says why whenever it
// gives up, and what it names reads back the same once written again.
#include "plugins/branchtally/core/JournalFormat.h"

#include <cstdint>
#include <cstdlib>
#include <string>

using namespace branchtally::core;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    JournalResolution r = parseJournal(bytes, "stamp");
    if (r.kind == JournalResolution::Kind::Everything) {
        if (r.why.empty())
            std::abort();
        return 0;
    }
    std::string again = kJournalHeader;
    for (const std::string& dn : r.counters) {
        if (dn.empty())
            std::abort();
        again += journalRecord('M', dn);
    }
    JournalResolution back = parseJournal(again);
    if (back.counters != r.counters)
        std::abort();
    if (back.kind != (r.counters.empty() ? JournalResolution::Kind::Clean : JournalResolution::Kind::Counters))
        std::abort();
    return 0;
}
