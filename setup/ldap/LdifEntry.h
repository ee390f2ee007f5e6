// Reads a plain LDIF file one entry at a time into a name/value set.
//
// After a successful nextEntry the object holds the entry: one list per
// attribute name (the DN under "dn"), the values in file order. Comments,
// blank-line separation and continuation lines are understood; Base64
// values, URL references and change records are kept as written.
#ifndef SETUP_LDAP_LDIFENTRY_H
#define SETUP_LDAP_LDIFENTRY_H

#include <cstdio>

#include "setup/text/NVPair.h"
#include "setup/text/QVString.h"  // Bool

class LdifEntry : public NVPair {
public:
    LdifEntry();
    // Opens `path` when not null; no entry is read yet.
    explicit LdifEntry(const char* path);
    ~LdifEntry();
    LdifEntry(const LdifEntry&) = delete;
    LdifEntry& operator=(const LdifEntry&) = delete;

    // Reopens on `path` and reads its first entry. -1 for a null or
    // unreadable path.
    int read(const char* path);
    // 0 when an entry was read into the object, -1 at the end or without a file.
    int nextEntry();
    Bool isOpen() const { return file_ != nullptr; }

    // ASCII white space only: a byte with the high bit set is never blank.
    static Bool isBlank(const char* line);
    static void stripBlank(char* text, Bool trailing);

private:
    FILE* file_;
};

#endif
