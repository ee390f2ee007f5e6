/*
 * Converts text between the locale's charset and UTF-8 by way of UTF-16, using ICU. Both public
 * conversions go through convertText(), which looks up the locale and its charset for each
 * non-empty text and calls runConverter() twice, first from bytes to UTF-16 and then to the target
 * bytes. If either step fails, the caller gets a copy of the input.
 */
#include <unicode/ucnv.h>

#include <cstdlib>
#include <cstring>

#include "setup/text/Charset.h"

namespace {

const char kUtf8[] = "utf-8";

int hasHighBitByte(const char* text) {
    // Read as unsigned, because where char is signed a byte of 0x80 or more would compare as
    // negative.
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p)
        if (*p >= 0x80)
            return 1;
    return 0;
}

// One whole conversion of a terminated input: bytes in `charset` to UTF-16
// when `toUnicode`, else UTF-16 to bytes. A new terminated buffer, or null.
void* runConverter(const void* input, const char* charset, bool toUnicode) {
    UErrorCode status = U_ZERO_ERROR;
    UConverter* conv = ucnv_open(charset, &status);
    if (U_FAILURE(status) || !conv) {
        if (conv)
            ucnv_close(conv);
        return nullptr;
    }
    // Measure first, then convert into a buffer of exactly that size.
    int32_t needed;
    if (toUnicode)
        needed = ucnv_toUChars(conv, nullptr, 0, static_cast<const char*>(input), -1, &status);
    else
        needed = ucnv_fromUChars(conv, nullptr, 0, static_cast<const UChar*>(input), -1, &status);
    void* out = nullptr;
    // With no buffer ICU reports an overflow and the length needed. The status must be reset,
    // since ICU calls do nothing when handed a failure code.
    if (status == U_BUFFER_OVERFLOW_ERROR && needed >= 1) {
        status = U_ZERO_ERROR;
        // One unit more than measured, for the terminator. Byte output uses the same formula and
        // merely gets spare room: 5 bytes give (5 + 1) * 2 = 12.
        out = malloc((static_cast<size_t>(needed) + 1) * sizeof(UChar));
        if (out) {
            int32_t got;
            if (toUnicode)
                got = ucnv_toUChars(conv, static_cast<UChar*>(out), needed + 1, static_cast<const char*>(input), -1,
                                    &status);
            else
                got = ucnv_fromUChars(conv, static_cast<char*>(out), needed + 1, static_cast<const UChar*>(input), -1,
                                      &status);
            if (U_FAILURE(status) || got != needed) {
                free(out);
                out = nullptr;
            }
        }
    }
    ucnv_close(conv);
    return out;
}

char* convertText(const char* text, bool toUTF8) {
    if (!text)
        return nullptr;
    if (!*text)
        return strdup("");
    char* locale = GetNormalizedLocaleName();
    char* charset = locale ? GetCharsetFromLocale(locale) : nullptr;
    char* result = nullptr;
    // Pure ASCII reads the same in every charset the table names.
    if (!toUTF8 && !hasHighBitByte(text)) {
        result = strdup(text);
    } else if (charset) {
        const char* from = toUTF8 ? charset : kUtf8;
        const char* to = toUTF8 ? kUtf8 : charset;
        void* utf16 = runConverter(text, from, true);
        if (utf16)
            result = static_cast<char*>(runConverter(utf16, to, false));
        free(utf16);
    }
    free(charset);
    free(locale);
    // Covers an unknown charset as well as a failed step, as `result` is still null in both cases.
    return result ? result : strdup(text);
}

}  // namespace

char* localToUTF8(const char* text) { return convertText(text, true); }

char* UTF8ToLocal(const char* text) { return convertText(text, false); }

int isAsciiBuffer(const char* text) { return !text || !hasHighBitByte(text); }
