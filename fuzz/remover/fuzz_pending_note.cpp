// The note of an interrupted removal: only two non-empty lines, each ended
// by a line break, within the size limit, are a note, and they come back as
// written.
#include "remover/PendingRemoval.h"
#include "tests/support/ScratchDir.h"

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static qvtest::ScratchDir scratch("qvnote");
    const std::string& dir = scratch.path();
    if (dir.empty())
        abort();
    std::string text(reinterpret_cast<const char*>(data), size);
    std::ofstream(dir + "/" + kPendingRemovalFile, std::ios::binary | std::ios::trunc) << text;
    std::string sie, isie;
    bool got = readPendingRemoval(dir, sie, isie);
    size_t first = text.find('\n');
    bool expected = text.size() <= 16384 && first != std::string::npos && first > 0 &&
                    text.find('\n', first + 1) == text.size() - 1 && text.size() - 1 > first + 1;
    if (got != expected)
        abort();
    if (got && (sie + "\n" + isie + "\n") != text)
        abort();
    if (!got && (!sie.empty() || !isie.empty()))
        abort();
    return 0;
}
