// Plain LDIF reading, one entry per call.
#include "setup/ldap/LdifEntry.h"

#include <stdio_ext.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The C locale's white space, without consulting the locale: a byte with the
// high bit set never counts.
bool isAsciiSpace(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Exports run to millions of lines: read them in large blocks.
FILE* openFile(const char* path) {
    FILE* f = std::fopen(path, "r");
    if (f) {
        setvbuf(f, nullptr, _IOFBF, 1 << 16);
        __fsetlocking(f, FSETLOCKING_BYCALLER);  // the object belongs to one thread
    }
    return f;
}

}  // namespace

LdifEntry::LdifEntry() : file_(nullptr) {}

LdifEntry::LdifEntry(const char* path) : file_(nullptr) {
    if (path)
        file_ = openFile(path);
}

LdifEntry::~LdifEntry() {
    if (file_)
        std::fclose(file_);
}

int LdifEntry::read(const char* path) {
    if (!path)
        return -1;
    if (file_)
        std::fclose(file_);
    file_ = openFile(path);
    if (!file_)
        return -1;
    return nextEntry();
}

Bool LdifEntry::isBlank(const char* line) {
    if (!line)
        return 1;
    for (; *line; ++line)
        if (!isAsciiSpace(static_cast<unsigned char>(*line)))
            return 0;
    return 1;
}

void LdifEntry::stripBlank(char* text, Bool trailing) {
    if (!text)
        return;
    size_t start = 0;
    while (text[start] && isAsciiSpace(static_cast<unsigned char>(text[start])))
        ++start;
    size_t len = std::strlen(text + start);
    if (start)
        std::memmove(text, text + start, len + 1);
    if (trailing) {
        while (len > 0 && isAsciiSpace(static_cast<unsigned char>(text[len - 1])))
            --len;
        text[len] = '\0';
    }
}

int LdifEntry::nextEntry() {
    clear();
    if (!file_)
        return -1;
    // Two line buffers: the pending attribute stays in one, in place, while
    // the next line is read into the other, so most values are never copied.
    char* buffers[2] = {static_cast<char*>(std::malloc(1024)), static_cast<char*>(std::malloc(1024))};
    size_t capacities[2] = {1024, 1024};
    if (!buffers[0] || !buffers[1]) {
        std::free(buffers[0]);
        std::free(buffers[1]);
        return -1;
    }
    int reading = 0;

    const char* name = nullptr;  // pending attribute, inside the other buffer
    const char* value = nullptr;
    std::string folded;  // the pending value once continuation lines joined it
    bool isFolded = false;
    bool content = false;
    auto flush = [&]() {
        if (name && *name)
            add(name, isFolded ? folded.c_str() : value);
        name = value = nullptr;
        isFolded = false;
    };

    ssize_t got;
    while ((got = getline(&buffers[reading], &capacities[reading], file_)) != -1) {
        char* line = buffers[reading];
        size_t length = static_cast<size_t>(got);
        // LF or CRLF ends a line; a CR elsewhere stays in the text.
        if (length > 0 && line[length - 1] == '\n') {
            line[--length] = '\0';
            if (length > 0 && line[length - 1] == '\r')
                line[--length] = '\0';
        }
        if (line[0] == '#')
            continue;
        if (isBlank(line)) {
            if (content)
                break;
            continue;
        }
        if (line[0] == ' ') {
            // A folded line: its first blank is the fold marker, the rest is value.
            if (name && *name) {
                if (!isFolded)
                    folded.assign(value);
                folded += line + 1;
                isFolded = true;
            }
            continue;
        }
        flush();
        // As C strings: text after a zero byte is not seen. Names are short,
        // so a plain loop beats a library search here.
        char* colon = line;
        while (*colon && *colon != ':')
            ++colon;
        if (!*colon)
            continue;
        char* first = line;
        char* last = colon;
        while (first < last && isAsciiSpace(static_cast<unsigned char>(*first)))
            ++first;
        while (last > first && isAsciiSpace(static_cast<unsigned char>(last[-1])))
            --last;
        *last = '\0';
        char* text = colon + 1;
        while (isAsciiSpace(static_cast<unsigned char>(*text)))
            ++text;
        name = first;
        value = text;
        content = true;
        reading ^= 1;
    }
    flush();
    std::free(buffers[0]);
    std::free(buffers[1]);
    return content ? 0 : -1;
}
