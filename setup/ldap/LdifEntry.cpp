// Plain LDIF reading, one entry per call.
#include "setup/ldap/LdifEntry.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "setup/text/SettingsTree.h"

namespace {

// The C locale's white space, without consulting the locale: a byte with the
// high bit set never counts.
bool isAsciiSpace(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The block starts small and doubles with each refill up to its steady
// size; past that it grows only for a line that fills it.
constexpr size_t kFirstBlock = 256;
constexpr size_t kSteadyBlock = 1 << 16;

}  // namespace

LdifEntry::LdifEntry() : file_(nullptr), block_(nullptr), blockSize_(0), begin_(0), end_(0), atEnd_(true) {}

LdifEntry::LdifEntry(const char* path) : LdifEntry() { open(path); }

LdifEntry::~LdifEntry() { close(); }

void LdifEntry::open(const char* path) {
    close();
    if (!path)
        return;
    // Regular files only, opened without blocking: a FIFO would hold the
    // reader for good and a device such as /dev/zero never ends.
    int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return;
    }
    file_ = fdopen(fd, "r");
    if (!file_)
        ::close(fd);
    if (file_) {
        // The block replaces the stream's own buffer.
        setvbuf(file_, nullptr, _IONBF, 0);
        atEnd_ = false;
    }
}

void LdifEntry::close() {
    if (file_)
        std::fclose(file_);
    file_ = nullptr;
    std::free(block_);
    block_ = nullptr;
    blockSize_ = begin_ = end_ = 0;
    atEnd_ = true;
}

int LdifEntry::read(const char* path) {
    if (!path)
        return -1;
    open(path);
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

template <typename Keep>
char* LdifEntry::nextLine(size_t* length, Keep keep) {
    for (;;) {
        char* start = block_ ? block_ + begin_ : nullptr;
        char* end = start ? static_cast<char*>(std::memchr(start, '\n', end_ - begin_)) : nullptr;
        if (end) {
            *end = '\0';
            *length = static_cast<size_t>(end - start);
            begin_ = static_cast<size_t>(end - block_) + 1;
            return start;
        }
        if (atEnd_) {
            if (!start || begin_ == end_)
                return nullptr;
            // The last line, without a line break: the block always keeps
            // one byte free for its terminator.
            block_[end_] = '\0';
            *length = end_ - begin_;
            begin_ = end_;
            return start;
        }
        // Make room: move the unfinished line to the front, or grow the
        // block when that line fills it.
        keep();
        if (begin_ > 0) {
            std::memmove(block_, block_ + begin_, end_ - begin_);
            end_ -= begin_;
            begin_ = 0;
        }
        if (end_ + 1 >= blockSize_ || blockSize_ < kSteadyBlock) {
            size_t size = blockSize_ ? blockSize_ * 2 : kFirstBlock;
            char* grown = static_cast<char*>(std::realloc(block_, size));
            if (!grown)
                return nullptr;
            block_ = grown;
            blockSize_ = size;
        }
        size_t got = std::fread(block_ + end_, 1, blockSize_ - end_ - 1, file_);
        end_ += got;
        if (got == 0)
            atEnd_ = true;
    }
}

int LdifEntry::nextEntry() {
    clear();
    if (!file_)
        return -1;

    // The pending attribute lives in the read-ahead block, where continuation
    // lines are joined to it in place; only when the block moves is it copied
    // into the strings below.
    char* name = nullptr;
    char* value = nullptr;
    char* valueEnd = nullptr;  // its terminator, once known
    std::string nameCopy;
    std::string valueCopy;
    bool copied = false;
    bool content = false;
    auto keep = [&]() {
        if (!name || copied)
            return;
        nameCopy = name;
        valueCopy = value;
        copied = true;
        // Nothing may point into the block once it moves.
        name = &nameCopy[0];
        value = valueEnd = nullptr;
    };
    // NVPair::add would first turn a pair of the name into a list; the
    // entry's document never holds pairs, so the item goes in directly, with
    // the same duplicate and case rules.
    auto flush = [&]() {
        if (name && *name)
            ADM_pi_setCapability(document_, name, copied ? valueCopy.c_str() : value);
        name = value = valueEnd = nullptr;
        copied = false;
    };

    size_t length;
    while (char* line = nextLine(&length, keep)) {
        // LF or CRLF ends a line; a CR elsewhere stays in the text.
        if (length > 0 && line[length - 1] == '\r')
            line[--length] = '\0';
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
                if (copied) {
                    valueCopy += line + 1;
                } else {
                    // The pending value lies before this line in the block.
                    if (!valueEnd)
                        valueEnd = value + std::strlen(value);
                    size_t n = std::strlen(line + 1);
                    std::memmove(valueEnd, line + 1, n + 1);
                    valueEnd += n;
                }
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
    }
    flush();
    return content ? 0 : -1;
}
