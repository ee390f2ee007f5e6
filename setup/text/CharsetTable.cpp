/*
 * Finds the charset for a locale in a text table held in memory. GetNormalizedLocaleName() takes
 * the locale from the environment; GetCharsetFromLocale() looks a name up whole, then cut before
 * its first underscore, and otherwise falls back to a fixed default. The table is scanned anew at
 * each lookup, so pointing CHARCONVTABLE elsewhere takes effect with the next call.
 */
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "setup/text/Charset.h"

const char* CHARCONVTABLE = "! This table maps the host's locale names to charsets.\n"
                            "!\n"
                            "C:\t\tISO_8859-1:1987\n"
                            "de:\t\tISO_8859-1:1987\n"
                            "en_US:\t\tISO_8859-1:1987\n"
                            "es:\t\tISO_8859-1:1987\n"
                            "fr:\t\tISO_8859-1:1987\n"
                            "iso_8859_1:\tISO_8859-1:1987\n"
                            "it:\t\tISO_8859-1:1987\n"
                            "ja:\t\tExtended_UNIX_Code_Packed_Format_for_Japanese\n"
                            "ja_JP.EUC:\tExtended_UNIX_Code_Packed_Format_for_Japanese\n"
                            "ja_JP.PCK:   Shift_JIS\n"
                            "japanese:\tExtended_UNIX_Code_Packed_Format_for_Japanese\n"
                            "ko:\t\tEUC-KR\n"
                            "ko.UTF-8:\tUTF-8\n"
                            "sv:\t\tISO_8859-1:1987\n"
                            "zh:\t\tGB2312\n"
                            "zh.UTF-8:\tUTF-8\n"
                            "zh_TW:\t\tcns11643_1\n";

namespace {

const char kDefaultCharset[] = "ISO_8859-1:1987";

char* copyOf(const char* begin, size_t length) {
    char* s = static_cast<char*>(malloc(length + 1));
    if (!s)
        return nullptr;
    memcpy(s, begin, length);
    s[length] = '\0';
    return s;
}

// The charset of the first row whose locale equals `locale` (length `len`),
// or null when no row gives one.
char* lookup(const char* table, const char* locale, size_t len) {
    for (const char* line = table; *line;) {
        const char* end = strchr(line, '\n');
        if (!end)
            end = line + strlen(line);
        // The last line may lack its newline; `next` then stands on the final null and ends the
        // loop.
        const char* next = *end ? end + 1 : end;
        if (line == end || *line == '!') {
            line = next;
            continue;
        }
        // The search is bounded by the line's end, so a colon of a later row is not taken for this
        // one's. A row without a colon ends the whole lookup.
        const char* colon = static_cast<const char*>(memchr(line, ':', static_cast<size_t>(end - line)));
        if (!colon)
            return nullptr;
        // The lengths must agree as well, or "ja" would also match the row "japanese".
        if (static_cast<size_t>(colon - line) == len && strncasecmp(line, locale, len) == 0) {
            const char* p = colon + 1;
            while (p < end && (*p == ' ' || *p == '\t'))
                ++p;
            // A value that does not start with a letter counts as none, and later rows for the
            // same locale are not tried.
            bool letter = p < end && ((*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z'));
            return letter ? copyOf(p, static_cast<size_t>(end - p)) : nullptr;
        }
        line = next;
    }
    return nullptr;
}

}  // namespace

char* GetNormalizedLocaleName() {
    // This changes LC_CTYPE for the whole process. The name is copied because a later setlocale()
    // may overwrite it.
    const char* name = setlocale(LC_CTYPE, "");
    if (!name || !*name)
        name = "C";
    return strdup(name);
}

char* GetCharsetFromLocale(const char* locale) {
    if (!locale)
        return strdup(kDefaultCharset);
    size_t len = strlen(locale);
    // At most two rounds: "fr_CA" has no row, is cut to length 2, and "fr" gives
    // "ISO_8859-1:1987". The shortened name holds no underscore, so a second miss returns the
    // default.
    for (;;) {
        if (CHARCONVTABLE) {
            if (char* charset = lookup(CHARCONVTABLE, locale, len))
                return charset;
        }
        const char* underscore = static_cast<const char*>(memchr(locale, '_', len));
        if (!underscore)
            return strdup(kDefaultCharset);
        len = static_cast<size_t>(underscore - locale);
    }
}
