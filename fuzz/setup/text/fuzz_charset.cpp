// Charset conversions of arbitrary bytes in both directions.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "setup/text/Charset.h"

namespace {

// Each non-null row is keyed by the locale C, the one LLVMFuzzerInitialize puts in LC_ALL.
const char* const kTables[] = {
    nullptr,  // the built-in table
    "C:\tShift_JIS\n", "C:\tExtended_UNIX_Code_Packed_Format_for_Japanese\n",
    "C:\tEUC-KR\n",    "C:\tGB2312\n",
    "C:\tUTF-8\n",     "C:\tno-such-charset\n",
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("LC_ALL", "C", 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    // Initialised on the first non-empty input, before CHARCONVTABLE is reassigned, so it keeps
    // the original table for the restore at the end.
    static const char* const builtIn = CHARCONVTABLE;
    // With seven entries, a first byte of 9 gives 9 % 7 = 2, the Extended_UNIX_Code row.
    size_t pick = data[0] % (sizeof kTables / sizeof kTables[0]);
    CHARCONVTABLE = kTables[pick] ? kTables[pick] : builtIn;
    std::string text(reinterpret_cast<const char*>(data + 1), size - 1);

    char* utf8 = localToUTF8(text.c_str());
    char* local = UTF8ToLocal(text.c_str());
    if (!utf8 || !local)
        abort();
    if (isAsciiBuffer(text.c_str()) && strcmp(local, text.c_str()) != 0)
        abort();
    // The round trip need not reproduce the text, so the result is only freed, which is harmless
    // for null.
    char* back = UTF8ToLocal(utf8);
    free(back);
    free(utf8);
    free(local);

    // The input's first line as a locale name.
    std::string locale = text.substr(0, text.find('\n'));
    free(GetCharsetFromLocale(locale.c_str()));
    CHARCONVTABLE = builtIn;
    return 0;
}
