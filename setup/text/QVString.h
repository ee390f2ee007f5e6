#ifndef SETUP_TEXT_QVSTRING_H
#define SETUP_TEXT_QVSTRING_H

// The library's two-valued truth type: 0 false, 1 true.
typedef int Bool;

// One shared, immutable character buffer. The characters never change once
// built, so strings that share it need no copy on write.
struct QVStringRep {
    int count;     // holders of this representation
    char* buffer;  // characters and terminating zero byte
    long size;     // bytes in buffer, terminator included

    QVStringRep(const char* text, long size);
    ~QVStringRep();
    QVStringRep(const QVStringRep&) = delete;
    QVStringRep& operator=(const QVStringRep&) = delete;
};

// Immutable counted string. Copies share the representation; building from
// characters or concatenating allocates one new representation.
// The reference count is not locked: a string and its copies belong to one thread.
class QVString {
public:
    QVString();
    QVString(const char* s);
    QVString(const char* s, int n);
    QVString(const QVString& other);
    // Concatenation of at most headLen bytes of head and tailLen bytes of tail.
    QVString(const char* head, long headLen, const char* tail, long tailLen);
    virtual ~QVString();

    virtual const char* data() const { return chars_; }
    virtual unsigned length() const { return length_; }

    QVString& operator=(const char* s);
    QVString& operator=(const QVString& other);
    void clear();

    int operator==(const char* s) const;
    int operator==(const QVString& other) const;
    int operator!=(const char* s) const { return !(*this == s); }
    int operator!=(const QVString& other) const { return !(*this == other); }

    // Both only fill an empty string; they never release what it holds.
    void init(const char* s, int n);
    void assign(const QVString& other);

private:
    QVStringRep* rep_;
    const char* chars_;
    unsigned length_;
};

QVString operator+(const QVString& a, const QVString& b);
QVString operator+(const QVString& a, const char* s);
QVString operator+(const char* s, const QVString& b);

#endif
