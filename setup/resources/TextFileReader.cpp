#include "setup/resources/TextFileReader.h"

#include <cstdlib>
#include <cstring>

namespace {

// Hands out buffered text up to `end` and steps over `skip` more characters.
int takeLine(TextFileReader* r, char* line, int end, int skip) {
    int len = end - r->position;
    memcpy(line, r->window + r->position, static_cast<size_t>(len));
    line[len] = '\0';
    r->position = end + skip;
    return len;
}

int findNewline(const TextFileReader* r) {
    const void* nl = memchr(r->window + r->position, '\n', static_cast<size_t>(r->count - r->position));
    return nl ? static_cast<int>(static_cast<const char*>(nl) - r->window) : -1;
}

}  // namespace

TextFileReader* OpenTextFile(const char* path, int mode) {
    if (!path)
        return nullptr;
    FILE* f = fopen(path, mode == 1 ? "w+" : "r");
    if (!f)
        return nullptr;
    auto* r = static_cast<TextFileReader*>(calloc(1, sizeof(TextFileReader)));
    if (!r) {
        fclose(f);
        return nullptr;
    }
    r->file = f;
    r->state = mode == 1 ? TEXTFILE_UPDATING : TEXTFILE_READING;
    return r;
}

int ReadTextLine(TextFileReader* r, char* line) {
    if (!r || !line || r->state == TEXTFILE_AT_END)
        return -1;
    int nl = findNewline(r);
    if (nl >= 0)
        return takeLine(r, line, nl, 1);

    int unread = r->count - r->position;
    memmove(r->window, r->window + r->position, static_cast<size_t>(unread));
    r->position = 0;
    r->count = unread;
    // A full window cannot hold a line feed here (it would have been found
    // above), so it goes out whole instead of being mistaken for the end.
    if (unread == TEXT_WINDOW_SIZE)
        return takeLine(r, line, r->count, 0);
    size_t got = fread(r->window + unread, 1, static_cast<size_t>(TEXT_WINDOW_SIZE - unread), r->file);
    if (got > 0) {
        r->count += static_cast<int>(got);
        nl = findNewline(r);
        return nl >= 0 ? takeLine(r, line, nl, 1) : takeLine(r, line, r->count, 0);
    }
    r->state = TEXTFILE_AT_END;
    if (unread > 0)
        return takeLine(r, line, r->count, 0);
    return -1;
}

void CloseTextFile(TextFileReader* r) {
    if (!r)
        return;
    if (r->file)
        fclose(r->file);
    free(r);
}
