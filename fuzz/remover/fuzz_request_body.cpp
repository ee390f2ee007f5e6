// A POST body is taken exactly as CONTENT_LENGTH gives it, or not at all,
// and the administration library (here its stand-in) then holds the
// variables of that text. Input: the CONTENT_LENGTH text, a line break, then
// what stands on standard input (which then ends).
#include "platform/FormData.h"
#include "platform/admin.h"
#include "remover/RequestBody.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    size_t nl = text.find('\n');
    if (nl == std::string::npos || size > 60000)
        return 0;  // the rest must fit in a pipe
    std::string length = text.substr(0, nl), input = text.substr(nl + 1);
    if (length.find('\0') != std::string::npos)
        return 0;
    int p[2];
    if (pipe(p) != 0)
        abort();
    if (!input.empty() && write(p[1], input.data(), input.size()) != static_cast<ssize_t>(input.size()))
        abort();
    close(p[1]);
    FILE* in = fdopen(p[0], "r");
    if (!in)
        abort();
    length.empty() ? unsetenv("CONTENT_LENGTH") : setenv("CONTENT_LENGTH", length.c_str(), 1);
    std::string body;
    BodyRead got = readRequestBody(in, body);
    fclose(in);

    bool digits = !length.empty() && length.find_first_not_of("0123456789") == std::string::npos;
    size_t declared = 0;
    bool fits = digits;
    for (char c : length) {
        if (!fits)
            break;
        declared = declared * 10 + static_cast<size_t>(c - '0');
        fits = declared <= (1u << 20);
    }
    BodyRead expected = BodyRead::Unusable;
    if (length.empty())
        expected = BodyRead::None;
    else if (fits && declared <= input.size())
        expected = BodyRead::Read;
    if (got != expected)
        abort();
    if (got != BodyRead::Read)
        return 0;
    if (body != input.substr(0, declared))
        abort();
    if (postRequestBody(body) != 0)
        abort();
    // the library holds the variables of the body taken, nothing after it
    qvadm::FormVars want = qvadm::parseFormData(body);
    if (!want.empty() && want.front().first.find('\0') == std::string::npos) {
        const char* value = ds_get_cgi_var(want.front().first.c_str());
        if (!value || std::string(value) != want.front().second.c_str())
            abort();
    }
    return 0;
}
