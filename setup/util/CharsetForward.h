// The charset functions of the settings core under the setup names.
#ifndef SETUP_UTIL_CHARSETFORWARD_H
#define SETUP_UTIL_CHARSETFORWARD_H

// New texts, released with setupFree.
char* setupLocalToUtf8(char* text);
char* setupUTF8ToLocal(char* text);
int setupIsAsciiBuffer(char* text);

#endif
