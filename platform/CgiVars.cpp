// The request's variables, from a query string or a request body.
#include "platform/standin.h"
#include "setup/text/FormData.h"

#include <cerrno>
#include <poll.h>
#include <unistd.h>
#include <cstdlib>
#include <strings.h>

namespace {
// A removal request carries a handful of short fields; more is not a request.
constexpr size_t kMaxBody = 1 << 20;
long bodyTimeoutMs = 10000;

FormVars& vars() {
    static FormVars v;
    return v;
}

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
    vars().clear();
    if (!in)
        return -1;
    // Without CONTENT_LENGTH there is no body: standard input may stay open
    // for good, so it is not read at all.
    const char* cl = getenv("CONTENT_LENGTH");
    if (!cl || !*cl)
        return 0;
    size_t want = 0;
    for (const char* p = cl; *p; ++p) {
        if (*p < '0' || *p > '9')
            return -1;
        want = want * 10 + static_cast<size_t>(*p - '0');
        if (want > kMaxBody)
            return -1;
    }
    // Read through the descriptor (stdio may not have buffered anything yet),
    // each wait bounded, never beyond the declared length.
    int fd = fileno(in);
    if (fd < 0)
        return -1;
    std::string body;
    char buf[8192];
    while (body.size() < want) {
        pollfd p{fd, POLLIN, 0};
        int ready = poll(&p, 1, static_cast<int>(bodyTimeoutMs));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return -1;
        size_t chunk = want - body.size() < sizeof buf ? want - body.size() : sizeof buf;
        ssize_t got = read(fd, buf, chunk);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return -1;  // the body ended before its declared length
        body.append(buf, static_cast<size_t>(got));
    }
    vars() = parseFormData(body);
    return 0;
}

extern "C" const char* ds_get_cgi_var(const char* name) {
    const std::string* v = findVar(name);
    return v ? v->c_str() : nullptr;
}

extern "C" long qvadm_cgi_var_length(const char* name) {
    const std::string* v = findVar(name);
    return v ? static_cast<long>(v->size()) : -1;
}
