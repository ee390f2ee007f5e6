// Reads a plain LDIF file one entry at a time into a name/value set.
//
// After a successful nextEntry the object holds the entry: one list per
// attribute name (the DN under "dn"), the values in file order. Comments,
// blank-line separation and continuation lines are understood; Base64
// values, URL references and change records are kept as written.
#ifndef SETUP_LDAP_LDIFENTRY_H
#define SETUP_LDAP_LDIFENTRY_H

#include <cstddef>
#include <cstdio>

#include "setup/text/NVPair.h"
#include "setup/text/QVString.h"  // Bool

class LdifEntry : public NVPair {
public:
    LdifEntry();
    // Opens `path` when not null; no entry is read yet. Only a regular file
    // is opened (links followed): a FIFO, device, socket or directory leaves
    // the object without a file (isOpen() false, read() -1).
    explicit LdifEntry(const char* path);
    ~LdifEntry();
    LdifEntry(const LdifEntry&) = delete;
    LdifEntry& operator=(const LdifEntry&) = delete;

    // Reopens on `path` and reads its first entry. -1 for a null or
    // unreadable path.
    [[nodiscard]] int read(const char* path);
    // 0 when an entry was read into the object, -1 at the end or without a file.
    [[nodiscard]] int nextEntry();
    Bool isOpen() const { return file_ != nullptr; }

    // ASCII white space only: a byte with the high bit set is never blank.
    static Bool isBlank(const char* line);
    static void stripBlank(char* text, Bool trailing);

private:
    void open(const char* path);
    void close();
    // The next line without its line break, ended by a zero byte, or null at
    // the end of the file. Lines stay valid until `keep` is called, which
    // happens just before the read-ahead block moves.
    template <typename Keep>
    char* nextLine(size_t* length, Keep keep);

    FILE* file_;
    // Read-ahead block of the file: exports run to millions of short lines.
    char* block_;
    size_t blockSize_;
    size_t begin_;  // first byte not yet handed out
    size_t end_;    // end of the bytes read
    bool atEnd_;    // the file has nothing more to give
};

#endif
