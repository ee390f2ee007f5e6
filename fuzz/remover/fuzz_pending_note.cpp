// The note of an interrupted removal: only pairs of non-empty lines, each
// ended by a line break, within the size limit, are a note, and they come
// back as written.
#include "remover/PendingRemoval.h"
#include "tests/support/ScratchDir.h"

#include <algorithm>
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
    std::vector<PendingPair> pairs;
    bool got = readPendingRemoval(dir, pairs);
    size_t breaks = static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
    bool expected = !text.empty() && text.size() <= 16384 && text.back() == '\n' && text[0] != '\n' &&
                    text.find("\n\n") == std::string::npos && breaks % 2 == 0;
    if (got != expected)
        abort();
    std::string back;
    for (const PendingPair& p : pairs)
        back += p.first + "\n" + p.second + "\n";
    if (got && back != text)
        abort();
    if (!got && !pairs.empty())
        abort();
    return 0;
}
