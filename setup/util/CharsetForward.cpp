/*
 * Passes each call straight on, so results and ownership are those of the charset functions.
 */
#include "setup/util/CharsetForward.h"

#include "setup/text/Charset.h"

char* setupLocalToUtf8(const char* text) { return localToUTF8(text); }

char* setupUTF8ToLocal(const char* text) { return UTF8ToLocal(text); }

int setupIsAsciiBuffer(const char* text) { return isAsciiBuffer(text); }
