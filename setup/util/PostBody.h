#ifndef SETUP_UTIL_POSTBODY_H
#define SETUP_UTIL_POSTBODY_H

#include <cstddef>
#include <string>

// A CGI POST request's body, taken exactly as CONTENT_LENGTH gives it.

// A removal request carries a handful of short fields; more is not a request.
constexpr size_t kMaxPostBody = 1 << 20;

enum class BodyRead {
    None,      // no CONTENT_LENGTH (or an empty one): nothing was read
    Read,      // exactly CONTENT_LENGTH bytes are in the body
    Unusable,  // CONTENT_LENGTH is no decimal number of at most kMaxPostBody,
               // or the body ended early or did not arrive in time
};

// Reads the body from fd, each wait bounded by waitMs, never beyond the
// declared length (contentLength, the text of CONTENT_LENGTH; null when
// unset). Without it fd is not read at all: standard input may stay open
// for good.
[[nodiscard]] BodyRead readPostBody(int fd, const char* contentLength, long waitMs, std::string& body);

#endif
