// A POST body is taken exactly as CONTENT_LENGTH gives it, or not at all.
// Input: the CONTENT_LENGTH text, a line break, then what stands on
// standard input (which then ends).
#include "platform/FormData.h"
#include "platform/standin.h"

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
    std::string length = text.substr(0, nl), body = text.substr(nl + 1);
    if (length.find('\0') != std::string::npos)
        return 0;
    int p[2];
    if (pipe(p) != 0)
        abort();
    if (!body.empty() && write(p[1], body.data(), body.size()) != static_cast<ssize_t>(body.size()))
        abort();
    close(p[1]);
    FILE* in = fdopen(p[0], "r");
    if (!in)
        abort();
    length.empty() ? unsetenv("CONTENT_LENGTH") : setenv("CONTENT_LENGTH", length.c_str(), 1);
    qvadm_set_body_timeout_ms(1000);
    int rc = ds_post_begin(in);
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
    bool expectOk = length.empty() || (fits && declared <= body.size());
    if ((rc == 0) != expectOk)
        abort();
    qvadm::FormVars want =
        rc == 0 && !length.empty() ? qvadm::parseFormData(body.substr(0, declared)) : qvadm::FormVars();
    // what the request then holds is the declared part, nothing after it
    if (!want.empty() && want.front().first.find('\0') == std::string::npos) {
        const char* got = ds_get_cgi_var(want.front().first.c_str());
        if (!got || qvadm_cgi_var_length(want.front().first.c_str()) != static_cast<long>(want.front().second.size()))
            abort();
    }
    // without CONTENT_LENGTH standard input is not taken at all
    qvadm::FormVars unread = qvadm::parseFormData(body);
    if (length.empty() && !unread.empty() && unread.front().first.find('\0') == std::string::npos &&
        ds_get_cgi_var(unread.front().first.c_str()) != nullptr)
        abort();
    return 0;
}
