// Base64 of the standard alphabet, with optional folding of long lines.
#ifndef QV_SETUP_UTIL_BASE64_H
#define QV_SETUP_UTIL_BASE64_H

// Encodes `length` bytes of `data` into `out` and terminates it; returns the
// characters written without the terminator. `column` -1 writes one line;
// 0 or more is the count already on the current line and folds the output
// into lines of at most 77 characters, each continuation starting with a blank.
// `out` must hold 4 * ceil(length / 3) characters, plus two per fold, plus one.
int base64_encode(const unsigned char* data, char* out, int length, int column);

// Decodes `text` into `out` (at least 3 * ceil(strlen(text) / 4) bytes);
// returns the bytes written, 0 for an empty text, -1 for a character outside
// the alphabet. An incomplete last group decodes as far as its characters go.
int base64_decode(const char* text, unsigned char* out);

int setupBase64_Encode(const unsigned char* data, char* out, int length, int column);
int setupBase64_decode(const char* text, unsigned char* out);

#endif
