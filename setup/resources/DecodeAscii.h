// Escapes of property-file values: \n, \r and \uXXXX (stored as UTF-8).
#ifndef QV_SETUP_RESOURCES_DECODEASCII_H
#define QV_SETUP_RESOURCES_DECODEASCII_H

// A new decoded copy of `text` (release with free()), or null when `text` is
// null, empty or holds no backslash, i.e. when there is nothing to decode.
char* decode_ascii(const char* text);

// Writes the UTF-8 form of `code` (at most 0xFFFF) and a terminator into
// `out` (4 bytes); returns the bytes written without the terminator.
int unicode_to_UTF8(unsigned code, char* out);

#endif
