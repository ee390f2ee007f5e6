// A POST body is taken exactly as CONTENT_LENGTH gives it, or not at all.
// Input: the CONTENT_LENGTH text, a line break, then what stands on
// standard input (which then ends).
#include "fuzz/support/PostInput.h"
#include "setup/text/FormData.h"
#include "platform/standin.h"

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
    const std::string& body = post.input;
    FILE* in = post.in;
    qvadm_set_body_timeout_ms(1000);
    int rc = ds_post_begin(in);
    fclose(in);

    size_t declared = post.declared;
    bool fits = post.fits;
    bool expectOk = length.empty() || (fits && declared <= body.size());
    if ((rc == 0) != expectOk)
        abort();
    FormVars want =
        rc == 0 && !length.empty() ? parseFormData(body.substr(0, declared)) : FormVars();
    // what the request then holds is the declared part, nothing after it
    if (!want.empty() && want.front().first.find('\0') == std::string::npos) {
        const char* got = ds_get_cgi_var(want.front().first.c_str());
        if (!got || qvadm_cgi_var_length(want.front().first.c_str()) != static_cast<long>(want.front().second.size()))
            abort();
    }
    // without CONTENT_LENGTH standard input is not taken at all
    FormVars unread = parseFormData(body);
    if (length.empty() && !unread.empty() && unread.front().first.find('\0') == std::string::npos &&
        ds_get_cgi_var(unread.front().first.c_str()) != nullptr)
        abort();
    return 0;
}
