// The charset of the process's locale and conversions between it and UTF-8.
//
// Every function returns a new malloc'ed string that the caller releases
// with free(). Conversion failures are not reported: the result is then an
// unchanged copy of the input.
#ifndef QV_SETUP_TEXT_CHARSET_H
#define QV_SETUP_TEXT_CHARSET_H

// Locale table: lines of "<locale name>:<blanks><charset name>"; empty lines
// and lines starting with '!' are comments. May be pointed at another table.
extern const char* CHARCONVTABLE;

// Sets the character-classification locale from the environment and returns
// its name, or "C" when it has none.
char* GetNormalizedLocaleName();

// The charset of `locale` from CHARCONVTABLE (names compare without case),
// trying the part before the first '_' next, else "ISO_8859-1:1987".
char* GetCharsetFromLocale(const char* locale);

// `text` in the locale's charset to UTF-8, and back. Null for null.
char* localToUTF8(const char* text);
char* UTF8ToLocal(const char* text);

// 1 when `text` is null, empty or pure 7-bit, else 0.
int isAsciiBuffer(const char* text);

#endif
