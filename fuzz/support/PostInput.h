// Input of the POST-body fuzzers: the CONTENT_LENGTH text, a line break, then
// what stands on standard input (which then ends).
#ifndef FUZZ_SUPPORT_POSTINPUT_H
#define FUZZ_SUPPORT_POSTINPUT_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace fuzzpost {

struct PostInput {
    std::string length;  // the CONTENT_LENGTH text; empty: no CONTENT_LENGTH
    std::string input;   // what standard input holds
    FILE* in = nullptr;  // a pipe that yields `input`, then its end
    bool fits = false;   // `length` is decimal digits of at most 1 MiB
    size_t declared = 0;
};

// Splits the input, sets CONTENT_LENGTH and opens the pipe; false for an
// input that cannot be posed (no line break, too long for a pipe, a NUL in
// the length).
inline bool openPostInput(const uint8_t* data, size_t size, PostInput& post) {
    std::string text(reinterpret_cast<const char*>(data), size);
    size_t nl = text.find('\n');
    if (nl == std::string::npos || size > 60000)
        return false;  // the rest must fit in a pipe
    post.length = text.substr(0, nl);
    post.input = text.substr(nl + 1);
    if (post.length.find('\0') != std::string::npos)
        return false;
    int p[2];
    if (pipe(p) != 0)
        abort();
    if (!post.input.empty() &&
        write(p[1], post.input.data(), post.input.size()) != static_cast<ssize_t>(post.input.size()))
        abort();
    close(p[1]);
    post.in = fdopen(p[0], "r");
    if (!post.in)
        abort();
    post.length.empty() ? unsetenv("CONTENT_LENGTH") : setenv("CONTENT_LENGTH", post.length.c_str(), 1);
    post.fits = !post.length.empty() && post.length.find_first_not_of("0123456789") == std::string::npos;
    post.declared = 0;
    for (char c : post.length) {
        if (!post.fits)
            break;
        post.declared = post.declared * 10 + static_cast<size_t>(c - '0');
        post.fits = post.declared <= (1u << 20);
    }
    return true;
}

}  // namespace fuzzpost

#endif
