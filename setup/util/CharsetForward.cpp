#include "setup/util/CharsetForward.h"

#include "setup/text/Charset.h"

char* setupLocalToUtf8(char* text) {
    return localToUTF8(text);
}

char* setupUTF8ToLocal(char* text) {
    return UTF8ToLocal(text);
}

int setupIsAsciiBuffer(char* text) {
    return isAsciiBuffer(text);
}
