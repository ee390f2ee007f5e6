/*
 * Looks up and rewrites settings by the text a line begins with. Both directions load the whole
 * file through setupReadRegularFile and walk it line by line. Lookup respects case and stops at
 * the first match; the update ignores case, handles each match and builds the new content in
 * memory before it opens the file for writing. The integer lookup is the string lookup plus a
 * conversion.
 */
#include "setup/util/KeyValueFile.h"

#include "setup/util/RegularFile.h"
#include "setup/util/SetupMemory.h"

#include <strings.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// A text of white space alone gives an empty string: b runs up to e and the second loop does
// nothing.
std::string trimmed(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && isSpace(s[b]))
        ++b;
    while (e > b && isSpace(s[e - 1]))
        --e;
    return s.substr(b, e - b);
}

// The value part of a line that begins with the key.
std::string valueAfterKey(const std::string& line, size_t keyLen, const char* separator) {
    std::string rest = line.substr(keyLen);
    size_t sepLen = separator != nullptr ? strlen(separator) : 0;
    // One separator character is dropped at most, and none need be there: with "=", the rest "==v"
    // gives "=v".
    if (sepLen == 1) {
        if (!rest.empty() && rest[0] == separator[0])
            rest.erase(0, 1);
    } else if (sepLen > 1) {
        // A longer separator is a set of characters, not a sequence: with " \t", the rest " \t80
        // x" gives "80".
        size_t b = rest.find_first_not_of(separator);
        if (b != std::string::npos) {
            size_t e = rest.find_first_of(separator, b);
            rest = rest.substr(b, e == std::string::npos ? std::string::npos : e - b);
        }
    }
    return trimmed(rest);
}

}  // namespace

char* setupGetFileString(const char* key, const char* separator, const char* path) {
    if (key == nullptr || path == nullptr)
        return nullptr;
    std::string content;
    if (setupReadRegularFile(path, content) != FileRead::Read)
        return nullptr;
    const size_t keyLen = strlen(key);
    size_t pos = 0;
    while (pos < content.size()) {
        size_t end = content.find('\n', pos);
        if (end == std::string::npos)
            end = content.size();
        // The key is a bare prefix: "port" also matches a line "portal 5". The length test keeps
        // the comparison within the line.
        if (end - pos >= keyLen && content.compare(pos, keyLen, key) == 0)
            return setupStrdup(valueAfterKey(content.substr(pos, end - pos), keyLen, separator).c_str());
        pos = end + 1;
    }
    return nullptr;
}

int setupGetFileInt(const char* key, const char* separator, const char* path) {
    char* value = setupGetFileString(key, separator, path);
    if (value == nullptr)
        return -1;
    long n = strtol(value, nullptr, 10);
    setupFree(value);
    // Where long is wider than int, a plain cast would wrap: 3000000000 becomes INT_MAX instead.
    if (n > INT_MAX)
        return INT_MAX;
    if (n < INT_MIN)
        return INT_MIN;
    return static_cast<int>(n);
}

namespace {

// Reads the whole file; false when it exists and cannot be read, is no
// regular file or is past the size limit.
bool readWhole(const char* path, std::string& content) {
    FileRead read = setupReadRegularFile(path, content);
    return read == FileRead::Read || read == FileRead::Missing;  // a missing file starts empty
}

int update(const char** keys, const char** lines, const char* path) {
    size_t count = 0;
    // `lines` alone sets the count, so a null inside `keys` ends nothing. Such an entry matches no
    // line, and its text is appended.
    while (lines[count] != nullptr)
        ++count;
    std::vector<size_t> keyLen(count);
    for (size_t i = 0; i < count; ++i)
        keyLen[i] = keys[i] != nullptr ? strlen(keys[i]) : 0;
    std::vector<bool> found(count, false);

    std::string old;
    if (!readWhole(path, old))
        return 1;

    // Whole lines, whatever their length: matching pieces of a long line
    // would replace text in the middle of it.
    std::string out;
    out.reserve(old.size() + 128);
    size_t pos = 0;
    while (pos < old.size()) {
        size_t end = old.find('\n', pos);
        // The line keeps its own line break, so copying it unchanged also preserves a last line
        // that has none.
        end = end == std::string::npos ? old.size() : end + 1;
        const char* line = old.data() + pos;
        size_t lineLen = end - pos;
        bool replaced = false;
        for (size_t i = 0; i < count; ++i) {
            // A key longer than the line is skipped, as strncasecmp would otherwise read on into
            // the next line.
            if (keys[i] == nullptr || keyLen[i] > lineLen || strncasecmp(line, keys[i], keyLen[i]) != 0)
                continue;
            // The loop goes on after a match: a line "abc" with keys "a" and "ab" is replaced by
            // both new lines.
            out.append(lines[i]).push_back('\n');
            found[i] = true;
            replaced = true;
        }
        if (!replaced)
            out.append(line, lineLen);
        pos = end;
    }
    bool appended = false;
    for (size_t i = 0; i < count; ++i) {
        if (found[i])
            continue;
        // A last line without its end would run into the appended one.
        if (!appended && !out.empty() && out.back() != '\n')
            out.push_back('\n');
        appended = true;
        out.append(lines[i]).push_back('\n');
    }

    FILE* f = fopen(path, "wb");
    if (f == nullptr)
        return 2;
    bool ok = fwrite(out.data(), 1, out.size(), f) == out.size();
    // fclose comes first in the expression so that it runs even after a short write. Its result
    // counts, since buffered data may only be written then.
    ok = fclose(f) == 0 && ok;
    return ok ? 0 : 2;
}

}  // namespace

int setupFileUpdateLines(const char** keys, const char** lines, const char* path) {
    if (keys == nullptr || lines == nullptr || path == nullptr)
        return 1;
    try {
        // Memory is allocated by the containers only before the file is opened for writing, so an
        // exception leaves the file as it was.
        return update(keys, lines, path);
    } catch (const std::bad_alloc&) {
        return 3;
    }
}
