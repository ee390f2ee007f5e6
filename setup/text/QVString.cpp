#include "setup/text/QVString.h"

#include <cstring>
#include <new>

namespace {

// strncpy semantics: copy up to n bytes, stop at the terminator, zero-fill.
void copyPadded(char* to, const char* from, long n) {
    long i = 0;
    for (; i < n && from[i] != '\0'; ++i)
        to[i] = from[i];
    for (; i < n; ++i)
        to[i] = '\0';
}

}  // namespace

QVStringRep::QVStringRep(const char* text, long size_) : count(0), buffer(nullptr), size(size_ < 1 ? 1 : size_) {
    buffer = new char[size];
    if (text)
        copyPadded(buffer, text, size);
    else
        memset(buffer, 0, size);
    buffer[size - 1] = '\0';
}

QVStringRep::~QVStringRep() { delete[] buffer; }

QVString::QVString() : rep_(nullptr), chars_(nullptr), length_(0) {}

QVString::QVString(const char* s) : rep_(nullptr), chars_(nullptr), length_(0) {
    if (s)
        init(s, static_cast<int>(strlen(s)));
}

QVString::QVString(const char* s, int n) : rep_(nullptr), chars_(nullptr), length_(0) { init(s, n); }

QVString::QVString(const QVString& other) : rep_(nullptr), chars_(nullptr), length_(0) { assign(other); }

QVString::QVString(const char* head, long headLen, const char* tail, long tailLen)
    : rep_(nullptr), chars_(nullptr), length_(0) {
    if (headLen < 0)
        headLen = 0;
    if (tailLen < 0)
        tailLen = 0;
    long total = headLen + tailLen;
    if (total == 0)
        return;
    // One representation and one buffer: the representation's own, zero-filled
    // buffer receives both parts.
    QVStringRep* rep = new QVStringRep(nullptr, total + 1);
    if (head)
        copyPadded(rep->buffer, head, headLen);
    if (tail)
        copyPadded(rep->buffer + headLen, tail, tailLen);
    rep->count = 1;
    rep_ = rep;
    chars_ = rep->buffer;
    length_ = static_cast<unsigned>(total);
}

QVString::~QVString() { clear(); }

void QVString::init(const char* s, int n) {
    if (!s || n < 1)
        return;
    size_t len = strnlen(s, static_cast<size_t>(n));
    // The representation's constructor releases nothing if it throws; the
    // object itself is released by new's cleanup, and the string stays empty.
    QVStringRep* rep = new QVStringRep(s, static_cast<long>(len) + 1);
    rep->count = 1;
    rep_ = rep;
    chars_ = rep->buffer;
    length_ = static_cast<unsigned>(rep->size - 1);
}

void QVString::assign(const QVString& other) {
    if (!other.rep_)
        return;
    rep_ = other.rep_;
    ++rep_->count;
    chars_ = other.chars_;
    length_ = other.length_;
}

QVString& QVString::operator=(const char* s) {
    if (s == chars_)
        return *this;
    // s may point into our own buffer; take the copy before releasing it.
    QVString fresh(s);
    clear();
    assign(fresh);
    return *this;
}

QVString& QVString::operator=(const QVString& other) {
    if (this == &other)
        return *this;
    // other may share our representation; raise its count before we drop ours.
    QVString keep(other);
    clear();
    assign(keep);
    return *this;
}

void QVString::clear() {
    if (rep_) {
        if (--rep_->count < 1)
            delete rep_;
    }
    rep_ = nullptr;
    chars_ = nullptr;
    length_ = 0;
}

int QVString::operator==(const char* s) const {
    if (length_ == 0 && !s)
        return 1;
    if (!s)
        return 0;
    if (strlen(s) != length_)
        return 0;
    if (length_ == 0)
        return 1;
    return memcmp(chars_, s, length_) == 0 ? 1 : 0;
}

int QVString::operator==(const QVString& other) const { return *this == other.data(); }

QVString operator+(const QVString& a, const QVString& b) {
    return QVString(a.data(), a.length(), b.data(), b.length());
}

QVString operator+(const QVString& a, const char* s) {
    return QVString(a.data(), a.length(), s, s ? static_cast<long>(strlen(s)) : 0);
}

QVString operator+(const char* s, const QVString& b) {
    return QVString(s, s ? static_cast<long>(strlen(s)) : 0, b.data(), b.length());
}
