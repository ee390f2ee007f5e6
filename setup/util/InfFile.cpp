/*
 * Reads and writes single values of an answer file held as an NVPair document. Each call loads the
 * file anew and keeps nothing between calls; a write changes one key in the loaded document and
 * saves the whole of it. The section "General" stands for the document's top level.
 */
#include "setup/util/InfFile.h"

#include "setup/text/NVPair.h"
#include "setup/util/SetupMemory.h"

#include <strings.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

const int kAnswerFileFormat = 1;
const char* const kTopLevel = "General";

// The value of `key`, copied, or null; `topLevel` says whether `section`
// names the document itself.
char* lookUp(const char* section, bool topLevel, const char* key, const char* path) {
    if (key == nullptr || path == nullptr)
        return nullptr;
    NVPair doc;
    doc.setFormat(kAnswerFileFormat);
    doc.read(path);
    if (doc.isEmpty())
        return nullptr;
    if (topLevel)
        return setupStrdup(doc.get(key));
    if (section == nullptr)
        return nullptr;
    std::unique_ptr<NVPair> view(doc.getSection(section));
    // Copied because the view and the document are both destroyed on return.
    return view ? setupStrdup(view->get(key)) : nullptr;
}

}  // namespace

char* setupGetInfString(const char* section, const char* key, const char* dflt, const char* path) {
    bool top = section != nullptr && strcmp(section, kTopLevel) == 0;
    char* value = lookUp(section, top, key, path);
    // The default is copied too, so the caller releases the result the same way in either case.
    return value != nullptr ? value : setupStrdup(dflt);
}

int setupGetInfInt(const char* section, const char* key, int dflt, const char* path) {
    bool top = section != nullptr && strcasecmp(section, kTopLevel) == 0;
    char* value = lookUp(section, top, key, path);
    if (value == nullptr)
        return dflt;
    // `dflt` covers only a missing value: "12abc" gives 12, and text without leading digits gives
    // 0.
    long n = strtol(value, nullptr, 10);
    setupFree(value);
    // Clamped rather than truncated, so "3000000000" gives 2147483647.
    return n > INT_MAX ? INT_MAX : n < INT_MIN ? INT_MIN : static_cast<int>(n);
}

Bool setupWriteInfString(const char* section, const char* key, const char* value, const char* path) {
    if (section == nullptr || key == nullptr || value == nullptr || path == nullptr)
        return 0;
    NVPair doc;
    doc.setFormat(kAnswerFileFormat);
    // Loaded before the change so that the other entries survive when the document is written
    // back.
    doc.read(path);  // a missing file reads as an empty document
    if (strcasecmp(section, kTopLevel) == 0) {
        doc.set(key, value);
    } else {
        // The view is owned here and released before the write; what it sets reaches the file
        // through `doc`.
        std::unique_ptr<NVPair> view(doc.createSection(section));
        if (!view)
            return 0;
        view->set(key, value);
    }
    // A document that could not be written is no success.
    return doc.write(path) == 0 ? 1 : 0;
}

Bool setupWriteInfInt(const char* section, const char* key, int value, const char* path) {
    // The longest value, "-2147483648", needs 12 bytes with its terminator.
    char text[16];
    snprintf(text, sizeof text, "%d", value);
    return setupWriteInfString(section, key, text, path);
}
