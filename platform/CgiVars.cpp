// The request's variables, from a query string or a request body.
#include "platform/standin.h"
#include "setup/text/FormData.h"
#include "setup/util/PostBody.h"

#include <cstdlib>

namespace {
long bodyTimeoutMs = 10000;

FormVars& vars() {
    static FormVars v;
    return v;
}

// Scans in order of arrival, so after a=1&a=2 the name a finds 1. The result points into the
// shared list, not to a copy.
const std::string* findVar(const char* name) {
    if (!name)
        return nullptr;
    for (const auto& nv : vars())
        if (nv.first == name)
            return &nv.second;
    return nullptr;
}
}  // namespace

extern "C" int ADMUTIL_Init(void) { return 0; }

extern "C" int ds_get_begin(const char* queryString) {
    vars() = parseFormData(queryString ? queryString : "");
    return 0;
}

extern "C" void qvadm_set_body_timeout_ms(long ms) { bodyTimeoutMs = ms < 0 ? 0 : ms; }

extern "C" int ds_post_begin(FILE* in) {
    // Cleared before any check, so a failed call leaves no variables of an earlier request behind.
    vars().clear();
    if (!in)
        return -1;
    // Read through the descriptor (stdio may not have buffered anything yet).
    std::string body;
    BodyRead got = readPostBody(fileno(in), getenv("CONTENT_LENGTH"), bodyTimeoutMs, body);
    if (got == BodyRead::Unusable)
        return -1;
    // Any other outcome is no error: the list stays empty and the call still returns 0.
    if (got == BodyRead::Read)
        vars() = parseFormData(body);
    return 0;
}

extern "C" const char* ds_get_cgi_var(const char* name) {
    const std::string* v = findVar(name);
    return v ? v->c_str() : nullptr;
}

// Takes the string's own size, so a%00b counts 3 bytes where strlen on the text would stop at 1.
extern "C" long qvadm_cgi_var_length(const char* name) {
    const std::string* v = findVar(name);
    return v ? static_cast<long>(v->size()) : -1;
}
