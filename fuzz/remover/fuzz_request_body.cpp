// A POST body is taken exactly as CONTENT_LENGTH gives it, or not at all,
// and the administration library (here its stand-in) then holds the
// variables of that text. Input: the CONTENT_LENGTH text, a line break, then
// what stands on standard input (which then ends).
#include "fuzz/support/PostInput.h"
#include "setup/text/FormData.h"
#include "platform/admin.h"
#include "remover/RequestBody.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzpost::PostInput post;
    if (!fuzzpost::openPostInput(data, size, post))
        return 0;
    const std::string& length = post.length;
    const std::string& input = post.input;
    FILE* in = post.in;
    std::string body;
    BodyRead got = readRequestBody(in, body);
    fclose(in);

    size_t declared = post.declared;
    bool fits = post.fits;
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
    FormVars want = parseFormData(body);
    if (!want.empty() && want.front().first.find('\0') == std::string::npos) {
        const char* value = ds_get_cgi_var(want.front().first.c_str());
        if (!value || std::string(value) != want.front().second.c_str())
            abort();
    }
    return 0;
}
