// A POST body is taken exactly as CONTENT_LENGTH gives it, or not at all.
// Input: the CONTENT_LENGTH text, a line break, then what stands on standard
// input (which then ends).
#include "fuzz/support/PostInput.h"
#include "setup/util/PostBody.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzpost::PostInput post;
    if (!fuzzpost::openPostInput(data, size, post))
        return 0;
    std::string body = "stale";
    BodyRead got = readPostBody(fileno(post.in), post.length.empty() ? nullptr : post.length.c_str(), 1000, body);
    // without CONTENT_LENGTH nothing is taken, so the pipe still holds it all
    std::string left;
    char buf[4096];
    for (size_t n; (n = fread(buf, 1, sizeof buf, post.in)) > 0;)
        left.append(buf, n);
    fclose(post.in);

    BodyRead expected = BodyRead::Unusable;
    if (post.length.empty())
        expected = BodyRead::None;
    else if (post.fits && post.declared <= post.input.size())
        expected = BodyRead::Read;
    if (got != expected)
        abort();
    if (got == BodyRead::None && (!body.empty() || left != post.input))
        abort();
    // never beyond the declared length
    if (got == BodyRead::Read && (body != post.input.substr(0, post.declared) || left != post.input.substr(post.declared)))
        abort();
    return 0;
}
