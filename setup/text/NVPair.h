#ifndef SETUP_TEXT_NVPAIR_H
#define SETUP_TEXT_NVPAIR_H

#include "setup/text/QVString.h"

struct ADM_piTree;

// A settings document over one ADM_piTree: reads and writes settings files,
// gets and sets pairs, keeps lists and hands out section views.
//
// A section view (from getSection/createSection) shows one section of
// another object's document without owning it; the caller deletes the view
// before the object that owns the document, and the view is valid only while
// the section exists. Strings returned by get, name, list, getListItem and
// timeStamp point into the document and stay its own (they are plain char*
// so that callers may keep them in plain pointers; never write to or free
// them); getListItems returns copies that are released with freeListItems.
class NVPair {
public:
    NVPair();
    NVPair(const char* file);
    NVPair(const NVPair& other);
    ~NVPair();
    NVPair& operator=(const NVPair& other);

    // Whole document.
    void clear();
    void read(const char* file);
    [[nodiscard]] int write() const;
    [[nodiscard]] int write(const char* file) const;
    void setFormat(int format);
    void id(const char* name);
    char* timeStamp() const;
    void stampTime();
    Bool isEmpty() const;
    void toUTF8(const char* name);
    void toLocal(const char* name);

    // Pairs.
    char* get(const char* name) const;
    void set(const char* name, const char* value);
    void set(const char* name, long value);
    void set(const char* name, unsigned long value);
    void set(const char* name, int value);
    void set(const char* name, unsigned int value);
    void set(const char* name, const QVString& value);
    void set(const char* section, const char* name, const char* value);
    void set(const char* section, const char* name, const QVString& value);
    void set(const char* section, const char* name, long value);
    void remove(const char* name);
    void rename(const char* from, const char* to);
    int numName() const;
    char* name(int index) const;

    // Lists. All but listExists first turn a pair of the list's name into
    // list items, so a list read back from a file is seen as a list.
    void add(const char* list, const char* item);
    void add(const char* list, const QVString& item);
    void add(const char* list, char** items);
    void add(const char* section, const char* list, const char* item);
    void add(const char* section, const char* list, const QVString& item);
    void add(const char* section, const char* list, char** items);
    Bool inList(const char* list, const char* item) const;
    Bool listExists(const char* list) const;
    int numListItems(const char* list) const;
    char** getListItems(const char* list) const;
    static void freeListItems(char** items);
    char* getListItem(const char* list, int index) const;
    void delList(const char* list);
    void delListItem(const char* list, const char* item);
    int numList() const;
    char* list(int index) const;

    // Sections.
    int numSections() const;
    NVPair* getSection(int index);
    NVPair* getSection(const char* name);
    NVPair* createSection(const char* name);
    void addSection(const char* name, NVPair* from);

protected:
    int owner_;             // 1: releases document; 0: section view
    ADM_piTree* document_;  // root, or the section node of a view
    QVString id_;           // label; a view's section name
    char* fileName_;        // file last read, for write()
    int format_;            // used by the next read and by assignment

private:
    NVPair(ADM_piTree* section, const char* id);  // section view
    // List reads convert a pair first, which changes the document.
    void convertPair(const char* list) const;
};

#endif
