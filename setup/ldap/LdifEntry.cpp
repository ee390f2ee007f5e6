// Plain LDIF reading, one entry per call.
#include "setup/ldap/LdifEntry.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The C locale's white space, without consulting the locale: a byte with the
// high bit set never counts.
bool isAsciiSpace(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace

LdifEntry::LdifEntry() : file_(nullptr) {}

LdifEntry::LdifEntry(const char* path) : file_(nullptr) {
    if (path)
        file_ = std::fopen(path, "r");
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
    file_ = std::fopen(path, "r");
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
    size_t capacity = 1024;
    char* line = static_cast<char*>(std::malloc(capacity));
    if (!line)
        return -1;

    std::string name;  // pending attribute; empty when none
    std::string value;
    bool content = false;
    auto flush = [&]() {
        if (!name.empty())
            add(name.c_str(), value.c_str());
        name.clear();
        value.clear();
    };

    ssize_t length;
    while ((length = getline(&line, &capacity, file_)) != -1) {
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
            if (!name.empty())
                value += line + 1;
            continue;
        }
        flush();
        char* colon = std::strchr(line, ':');
        if (!colon)
            continue;
        *colon = '\0';
        stripBlank(line, 1);
        char* text = colon + 1;
        stripBlank(text, 0);
        name = line;
        value = text;
        content = true;
    }
    flush();
    std::free(line);
    return content ? 0 : -1;
}
