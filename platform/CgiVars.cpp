// The request's variables, from a query string or a request body.
#include "platform/FormData.h"
#include "platform/admin.h"

#include <cerrno>
#include <cstdlib>
#include <strings.h>

namespace {
// A removal request carries a handful of short fields; more is not a request.
constexpr size_t kMaxBody = 1 << 20;

qvadm::FormVars& vars() {
    static qvadm::FormVars v;
    return v;
}

const std::string* findVar(const char* name) {
    if (!name) return nullptr;
    for (const auto& nv : vars())
        if (nv.first == name) return &nv.second;
    return nullptr;
}
}  // namespace

extern "C" int ADMUTIL_Init(void) { return 0; }

extern "C" int ds_get_begin(const char* queryString) {
    vars() = qvadm::parseFormData(queryString ? queryString : "");
    return 0;
}

extern "C" int ds_post_begin(FILE* in) {
    vars().clear();
    if (!in) return -1;
    size_t want = kMaxBody + 1;  // to end of input, one byte more tells "too large"
    if (const char* cl = getenv("CONTENT_LENGTH"); cl && *cl) {
        char* end = nullptr;
        errno = 0;
        unsigned long long n = strtoull(cl, &end, 10);
        if (errno != 0 || *end != '\0' || *cl == '-' || n > kMaxBody) return -1;
        want = static_cast<size_t>(n);
    }
    std::string body;
    char buf[8192];
    while (body.size() < want) {
        size_t chunk = want - body.size() < sizeof buf ? want - body.size() : sizeof buf;
        size_t got = fread(buf, 1, chunk, in);
        if (got == 0) break;
        body.append(buf, got);
    }
    if (body.size() > kMaxBody) return -1;
    vars() = qvadm::parseFormData(body);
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
