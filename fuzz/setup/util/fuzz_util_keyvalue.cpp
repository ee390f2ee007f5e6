// Key-value files: reading a key, then rewriting its line, must keep every
// other line and make the key read back as the new value.
//
// Input: key, "\x01", separator, "\x01", new value, "\x01", file content.
#include "setup/util/KeyValueFile.h"
#include "setup/util/SetupMemory.h"

#include <strings.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string scratchFile() {
    static std::string path;
    if (path.empty()) {
        char tmpl[] = "/tmp/fuzz_util_keyvalue.XXXXXX";
        int fd = mkstemp(tmpl);
        if (fd < 0)
            abort();
        close(fd);
        path = tmpl;
        atexit([] { unlink(path.c_str()); });
    }
    return path;
}

std::string field(const std::string& in, size_t& pos) {
    size_t end = in.find('\x01', pos);
    std::string f = in.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
    pos = end == std::string::npos ? in.size() : end + 1;
    return f;
}

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t b = 0;
    while (b < text.size()) {
        size_t e = text.find('\n', b);
        e = e == std::string::npos ? text.size() : e + 1;
        lines.push_back(text.substr(b, e - b));
        b = e;
    }
    return lines;
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string in(reinterpret_cast<const char*>(data), size);
    size_t pos = 0;
    std::string key = field(in, pos), sep = field(in, pos), value = field(in, pos);
    const std::string content = in.substr(pos);
    // Keys and new lines are single lines of C text.
    for (std::string* s : {&key, &sep, &value})
        for (char& c : *s)
            if (c == '\n' || c == '\0')
                c = '_';
    const std::string path = scratchFile();
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << content;
    }

    char* before = setupGetFileString(key.c_str(), sep.c_str(), path.c_str());
    setupFree(before);

    // The new line is the key, one separator character, and the value.
    std::string sepChar = sep.empty() ? std::string() : sep.substr(0, 1);
    const std::string newLine = key + sepChar + value;
    const char* keys[] = {key.c_str(), nullptr};
    const char* lines[] = {newLine.c_str(), nullptr};
    if (setupFileUpdateLines(keys, lines, path.c_str()) != 0)
        abort();

    // Every line that does not begin with the key survives, in order.
    std::vector<std::string> kept;
    for (const std::string& l : splitLines(content))
        if (l.size() < key.size() || strncasecmp(l.c_str(), key.c_str(), key.size()) != 0 || l.find('\0') < key.size())
            kept.push_back(l);
    std::vector<std::string> after = splitLines(readAll(path));
    size_t k = 0;
    for (std::string l : after) {
        if (k < kept.size() && (l == kept[k] || (k + 1 == kept.size() && l == kept[k] + "\n")))
            ++k;
    }
    if (k != kept.size())
        abort();

    // With a one-character separator the key now reads as the value, trimmed.
    if (sepChar.size() == 1) {
        char* got = setupGetFileString(key.c_str(), sepChar.c_str(), path.c_str());
        size_t b = 0, e = value.size();
        while (b < e && isSpace(value[b]))
            ++b;
        while (e > b && isSpace(value[e - 1]))
            --e;
        if (got == nullptr || value.substr(b, e - b) != got)
            abort();
        setupFree(got);
    }
    return 0;
}
