#ifndef SETUP_TEXT_SETTINGSTREE_H
#define SETUP_TEXT_SETTINGSTREE_H

// Settings document tree: the in-memory form of ".inf" style files.
//
// A node holds name/value pairs, boolean capabilities, named lists and named
// sections (each again a node). Every lookup by name compares as strcasecmp
// does. Names may repeat; lookups return the first match except
// ADM_pi_section, which returns the last. Strings returned by the queries
// point into the tree and stay valid while their entry exists.
//
// All strings and arrays in the tree are owned by the node: malloc'ed, except
// the item texts of long lists, which live in chunks owned by their list, and
// the pair and capability texts that the reader stored, which live in chunks
// owned by the document's root. Texts are released and replaced only through the
// tree's functions, never with free.
// The *Capacity members exist only so appends are amortised; code outside
// setup/text reads the counted arrays and must not append to them directly.

struct ADM_piListIndex;  // case-folded lookup index of one list, internal
struct ADM_piListArena;  // chunks holding the item texts of long lists, internal
struct ADM_piNodeTexts;  // chunks holding the pair and capability texts read from a file, internal
struct ADM_piNameIndex;  // lookup of the pairs or lists of a node by name, internal

struct ADM_piList {
    char* name;
    int itemCount;
    char** items;  // insertion order
    int itemCapacity;
    // Built on demand for long lists. Code that replaces an item in place
    // must go through ADM_pi_replaceListItem so the index stays right.
    ADM_piListIndex* index;
    // Long lists keep item texts in chunks of their own; items are released
    // only through the tree's functions, never with free.
    ADM_piListArena* arena;
};

struct ADM_piTree;

struct ADM_piSection {
    char* name;
    ADM_piTree* node;
};

struct ADM_piTree {
    int format;       // 0, 1 or 2; anything else acts as 0
    char* timeStamp;  // text of the node's time-stamp header, or null

    int nameCount;
    char** names;   // pair names, insertion order
    char** values;  // parallel to names

    int capCount;
    char** capNames;
    unsigned char* capValues;  // 1 true, 0 false

    int listCount;
    ADM_piList* lists;

    int sectionCount;
    ADM_piSection* sections;

    int nameCapacity;
    int capCapacity;
    int listCapacity;
    int sectionCapacity;

    ADM_piNodeTexts* texts;

    // Built on demand for nodes with many pairs or lists. Code that removes
    // or renames them goes through the tree's functions, which drop these.
    ADM_piNameIndex* pairIndex;
    ADM_piNameIndex* listIndex;
};

// Reading, writing, releasing.
ADM_piTree* ADM_pi_init(const char* path, int format);
ADM_piTree* ADM_pi_init(const char* path);
void ADM_pi_done(ADM_piTree* tree);
[[nodiscard]] int ADM_pi_write(const ADM_piTree* tree, const char* path);
void ADM_pi_setFormat(ADM_piTree* tree, int format);
char* ADM_pi_when(const ADM_piTree* tree);
void ADM_pi_timeStamp(ADM_piTree* tree, const char* text);
ADM_piTree* ADM_pi_addSection(ADM_piTree* tree, const char* name);

// Queries.
char* ADM_pi_value(const ADM_piTree* tree, const char* name);
int ADM_pi_canDo(const ADM_piTree* tree, const char* name, const char* item);
int ADM_pi_list(const ADM_piTree* tree, const char* name, char*** items);
ADM_piTree* ADM_pi_section(const ADM_piTree* tree, const char* name);
ADM_piTree* ADM_pi_nsection(const ADM_piTree* tree, int index);
char* ADM_pi_sectName(const ADM_piTree* tree, int index);

// Changes.
void ADM_pi_setValue(ADM_piTree* tree, const char* name, const char* value);
void ADM_pi_setBoolean(ADM_piTree* tree, const char* name, const char* value);
void ADM_pi_setCapability(ADM_piTree* tree, const char* list, const char* item);
void ADM_pi_delCapability(ADM_piTree* tree, const char* list, const char* item);
void ADM_pi_delValue(ADM_piTree* tree, const char* name);
void ADM_pi_delList(ADM_piTree* tree, const char* name);
void ADM_pi_delSection(ADM_piTree* tree, const char* name);
void ADM_pi_2List(ADM_piTree* tree, const char* name);
void ADM_pi_rename(ADM_piTree* tree, const char* from, const char* to);
void ADM_pi_copy(ADM_piTree* target, const ADM_piTree* source);

// Replaces item `itemIndex` of `list` with `text`, which the list takes over
// (malloc'ed); the old item is released. For in-place rewriting of items
// (e.g. charset conversion) without leaving the list's index stale.
void ADM_pi_replaceListItem(ADM_piList* list, int itemIndex, char* text);

// Charset conversion of values in place: direction 1 to UTF-8, 0 to the
// locale's charset; a null name converts the whole tree. Lives beside the
// charset functions.
void ADM_pi_convertEncoding(ADM_piTree* tree, const char* name, int direction);

#endif
