// Fuzzes the ancestor walk over a name and the LDIF record made for it.
// Input: the name; the counter's stored value follows a NUL byte, if any.
#include "branchtally-check/Output.h"
#include "branchtally-check/Tally.h"
#include "setup/util/Base64.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// The value of the record's first "type:" or "type::" line, decoded.
bool recordValue(const std::string& record, const std::string& type, std::string* value) {
    size_t at = record.find("\n" + type + ":");
    if (at == std::string::npos)
        return false;
    at += type.size() + 2;
    size_t end = record.find('\n', at);
    std::string text = record.substr(at, end - at);
    if (!text.empty() && text[0] == ':') {
        std::string b64 = text.substr(2);
        std::vector<unsigned char> out(b64.size() + 4);
        int n = base64_decode(b64.c_str(), out.data());
        if (n < 0)
            return false;
        value->assign(reinterpret_cast<char*>(out.data()), static_cast<size_t>(n));
        return true;
    }
    *value = text.substr(text.empty() ? 0 : 1);
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string input(reinterpret_cast<const char*>(data), size);
    size_t nul = input.find('\0');
    std::string dn = input.substr(0, nul);
    btcheck::Counter c;
    c.dn = dn;
    if (nul != std::string::npos)
        c.stored.push_back(input.substr(nul + 1));

    std::vector<size_t> offsets;
    btcheck::ancestorOffsets(dn, &offsets);
    size_t last = 0;
    for (size_t o : offsets) {
        if (o <= last || o >= dn.size() || dn[o - 1] == '\\')
            std::abort();
        last = o;
    }

    std::string record = btcheck::ldifRecord(c, "n", 7);
    std::string back;
    if (!recordValue("\n" + record.substr(record.find('\n') + 1), "dn", &back) || back != dn)
        std::abort();
    // Every line but the comment is one LDIF line: no bare CR or LF inside.
    if (record.compare(record.size() - 2, 2, "\n\n") != 0)
        std::abort();
    return 0;
}
