// Reading a settings file into a tree.

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/types.h>
#include <unistd.h>

#include "setup/text/SettingsTree.h"
#include "setup/text/SettingsTreeInternal.h"

using namespace settings_tree;

namespace {

// Files are read in blocks of this size; a longer line grows the buffer.
const size_t kBlock = size_t{64} << 10;

// Hands out the lines of a file in place, each ended by a zero byte where its
// line feed was. A zero byte within a line ends its text; the rest of that
// line is dropped with it. A file that cannot be read reads as empty.
class LineSource {
public:
    explicit LineSource(int fd) : fd_(fd) {}
    ~LineSource() { free(buffer_); }
    LineSource(const LineSource&) = delete;
    LineSource& operator=(const LineSource&) = delete;

    // The next line's text and its length; false after the last line.
    bool next(char** text, size_t* length) {
        for (;;) {
            if (buffer_) {
                char* line = buffer_ + start_;
                char* dataEnd = buffer_ + end_;
                // The data is followed by a zero byte, so this stops in it.
                char* stop = strchrnul(line, '\n');
                char* lineEnd = stop;
                if (stop < dataEnd && *stop != '\n')
                    lineEnd = static_cast<char*>(memchr(stop, '\n', static_cast<size_t>(dataEnd - stop)));
                if (lineEnd && lineEnd < dataEnd) {
                    *lineEnd = '\0';
                    *text = line;
                    *length = static_cast<size_t>(stop - line);
                    start_ = static_cast<size_t>(lineEnd + 1 - buffer_);
                    return true;
                }
                if (atEnd_) {
                    if (start_ == end_)
                        return false;
                    *text = line;
                    *length = static_cast<size_t>(stop - line);
                    start_ = end_;
                    return true;
                }
            }
            if (!fill())
                atEnd_ = true;
            if (!buffer_)
                return false;
        }
    }

private:
    // Moves the unread rest to the front and reads more after it; false at
    // the end of the file, on a read error or without memory.
    bool fill() {
        if (start_ > 0) {
            memmove(buffer_, buffer_ + start_, end_ - start_);
            end_ -= start_;
            start_ = 0;
        }
        if (end_ + 1 >= capacity_) {
            size_t next = capacity_ ? capacity_ * 2 : kBlock;
            char* grown = static_cast<char*>(realloc(buffer_, next));
            if (!grown)
                return false;
            buffer_ = grown;
            capacity_ = next;
            buffer_[end_] = '\0';
        }
        ssize_t got;
        do
            got = read(fd_, buffer_ + end_, capacity_ - 1 - end_);
        while (got < 0 && errno == EINTR);
        if (got <= 0)
            return false;
        end_ += static_cast<size_t>(got);
        buffer_[end_] = '\0';
        return true;
    }

    int fd_;
    char* buffer_ = nullptr;
    size_t capacity_ = 0;
    size_t start_ = 0;  // first unread byte
    size_t end_ = 0;    // end of the data read
    bool atEnd_ = false;
};

bool isHeaderNameBreak(char c) { return c == '[' || c == ' '; }

int countWords(const char* s) {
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
    // `text` ends where its line feed was; `length` counts it.
    bool line(char* text, size_t length) {
        switch (text[0]) {
        case '#':
        case '\0':  // an empty line
            return true;
        case '[':
            return header(text);
        default:
            entry(text, length);
            return true;
        }
    }

private:
    bool header(char* text) {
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
    char* endOfName(char* p) const {
        switch (current_->format) {
        case 1:
            return p + strcspn(p, "=");
        case 2:
            return p + strcspn(p, ":");
        default:
            return p + strcspn(p, " \t\n\v\f\r=?:");
        }
    }

    void entry(char* text, size_t length) {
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
            appendReadCapability(current_, root_, name, nameLength, p);
        else
            appendReadValue(current_, root_, name, nameLength, p, static_cast<size_t>(end - p));
    }

    ADM_piTree* root_;
    ADM_piTree* current_;
};

}  // namespace

ADM_piTree* ADM_pi_init(const char* path, int format) {
    int fd = path ? open(path, O_RDONLY | O_CLOEXEC) : -1;
    ADM_piTree* root = newNode(format);
    if (!root || fd < 0) {
        if (fd >= 0)
            close(fd);
        return root;
    }
    LineSource source(fd);
    Reader reader(root);
    char* text;
    size_t length;
    while (source.next(&text, &length))
        if (!reader.line(text, length))
            break;
    close(fd);
    return root;
}

ADM_piTree* ADM_pi_init(const char* path) { return ADM_pi_init(path, 0); }
