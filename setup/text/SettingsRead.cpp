// Reading a settings file into a tree.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/types.h>

#include "setup/text/SettingsTree.h"
#include "setup/text/SettingsTreeInternal.h"

using namespace settings_tree;

namespace {

const size_t kFirstLineBuffer = 1024;

bool isHeaderNameBreak(char c)
{
    return c == '[' || c == ' ';
}

int countWords(const char* s)
{
    int words = 0;
    bool inWord = false;
    for (; *s; ++s) {
        bool white = isWhite(*s);
        if (!white && !inWord)
            ++words;
        inWord = !white;
    }
    return words;
}

class Reader {
public:
    explicit Reader(ADM_piTree* root) : root_(root), current_(root) {}

    // False when reading must stop (a second time stamp in one node).
    // `length` counts the text up to its first zero byte.
    bool line(char* text, size_t length)
    {
        switch (text[0]) {
        case '#':
        case '\n':
            return true;
        case '[':
            return header(text);
        default:
            entry(text, length);
            return true;
        }
    }

private:
    bool header(char* text)
    {
        // The line end is not part of the header.
        size_t n = strlen(text);
        while (n > 0 && (text[n - 1] == '\n' || text[n - 1] == '\r'))
            text[--n] = '\0';
        if (char* close = strrchr(text, ']'))
            *close = '\0';
        const char* headerText = text + 1;

        if (countWords(headerText) >= 5) {
            if (current_->timeStamp)
                return false;
            ADM_pi_timeStamp(current_, headerText);
            return true;
        }

        const char* p = text;
        while (*p && isHeaderNameBreak(*p))
            ++p;
        if (!*p)
            return true;
        const char* end = p;
        while (*end && !isHeaderNameBreak(*end))
            ++end;
        std::string name(p, end);

        if (foldEqual(name.c_str(), "(latest-installation-date)"))
            return true;
        if (foldEqual(name.c_str(), "General")) {
            current_ = root_;
            return true;
        }
        // Sections always hang off the root, also when the name repeats.
        if (ADM_piTree* section = ADM_pi_addSection(root_, name.c_str())) {
            section->format = root_->format;
            current_ = section;
        }
        return true;
    }

    // Where a name that starts at `p` ends, in the current node's format.
    char* endOfName(char* p) const
    {
        switch (current_->format) {
        case 1:
            return p + strcspn(p, "=");
        case 2:
            return p + strcspn(p, ":");
        default:
            return p + strcspn(p, " \t\n\v\f\r=?:");
        }
    }

    void entry(char* text, size_t length)
    {
        while (length > 0 && isWhite(text[length - 1]))
            --length;
        if (length == 0)
            return;
        char* end = text + length;
        *end = '\0';
        char* p = text;
        while (isWhite(*p))
            ++p;
        char* name = p;
        p = endOfName(p);
        char* nameEnd = p;
        while (nameEnd > name && isWhite(nameEnd[-1]))
            --nameEnd;
        if (nameEnd == name)
            return;

        while (isWhite(*p))
            ++p;
        char separator = '=';
        if (*p == ':' || *p == '=' || *p == '?')
            separator = *p++;
        while (isWhite(*p))
            ++p;
        size_t nameLength = static_cast<size_t>(nameEnd - name);
        if (separator == '?')
            appendReadCapability(current_, name, nameLength, p);
        else
            appendReadValue(current_, name, nameLength, p, static_cast<size_t>(end - p));
    }

    ADM_piTree* root_;
    ADM_piTree* current_;
};

}  // namespace

ADM_piTree* ADM_pi_init(const char* path, int format)
{
    FILE* file = path ? fopen(path, "r") : nullptr;
    ADM_piTree* root = newNode(format);
    if (!root || !file) {
        if (file)
            fclose(file);
        return root;
    }

    size_t capacity = kFirstLineBuffer;
    char* buffer = static_cast<char*>(malloc(capacity));
    if (!buffer) {
        fclose(file);
        return root;
    }
    Reader reader(root);
    ssize_t got;
    // getline grows the buffer for long lines. A NUL byte ends the line's
    // text; the rest of that physical line is dropped with it.
    while ((got = getline(&buffer, &capacity, file)) >= 0) {
        if (got == 0)
            continue;
        if (!reader.line(buffer, strnlen(buffer, static_cast<size_t>(got))))
            break;
    }
    free(buffer);
    fclose(file);
    return root;
}

ADM_piTree* ADM_pi_init(const char* path)
{
    return ADM_pi_init(path, 0);
}
