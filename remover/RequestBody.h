#ifndef REMOVER_REQUESTBODY_H
#define REMOVER_REQUESTBODY_H

#include <cstdio>
#include <string>

// A POST request's body, taken by the remover itself so that it keeps the
// text the request's variables come from, then handed to ds_post_begin.

enum class BodyRead {
    None,      // no CONTENT_LENGTH (or an empty one): nothing was read
    Read,      // exactly CONTENT_LENGTH bytes are in the body
    Unusable,  // CONTENT_LENGTH is no number of at most 1 MiB, or the body
               // ended early or did not arrive in time
};

// Reads the body from in, each wait bounded (10 s), never beyond the
// declared length. Without CONTENT_LENGTH in is not read at all: standard
// input may stay open for good.
[[nodiscard]] BodyRead readRequestBody(FILE* in, std::string& body);

// ds_post_begin over a stream that holds exactly body: 0 when the library
// took it, -1 otherwise.
[[nodiscard]] int postRequestBody(const std::string& body);

#endif
