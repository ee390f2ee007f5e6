// The charset functions of the settings core under the setup names.
#ifndef SETUP_UTIL_CHARSETFORWARD_H
#define SETUP_UTIL_CHARSETFORWARD_H

// New texts, released with setupFree. The texts are only read, so string
// literals may be passed.
char* setupLocalToUtf8(const char* text);
char* setupUTF8ToLocal(const char* text);
int setupIsAsciiBuffer(const char* text);

#endif
