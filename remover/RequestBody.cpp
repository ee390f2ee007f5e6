/*
 * Reads a request body of declared length into a string, then replays that string to ds_post_begin
 * as a stream of its own. The two halves share only the string: readRequestBody uses up the input,
 * so a library that needs the body afterwards has to get it through postRequestBody.
 */
#include "remover/RequestBody.h"

#include "platform/admin.h"

#include <cerrno>
#include <cstdlib>
#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {
// A removal request carries a handful of short fields; more is not a request.
constexpr size_t kMaxBody = 1 << 20;
constexpr int kWaitMs = 10000;
}  // namespace

BodyRead readRequestBody(FILE* in, std::string& body) {
    body.clear();
    if (!in)
        return BodyRead::Unusable;
    const char* cl = getenv("CONTENT_LENGTH");
    if (!cl || !*cl)
        return BodyRead::None;
    size_t want = 0;
    for (const char* p = cl; *p; ++p) {
        if (*p < '0' || *p > '9')
            return BodyRead::Unusable;
        want = want * 10 + static_cast<size_t>(*p - '0');
        // Checked after each digit, so want cannot overflow however long the number is: 1048576
        // passes, 1048577 does not.
        if (want > kMaxBody)
            return BodyRead::Unusable;
    }
    // Read through the descriptor (stdio may not have buffered anything yet).
    int fd = fileno(in);
    if (fd < 0)
        return BodyRead::Unusable;
    char buf[8192];
    while (body.size() < want) {
        pollfd p{fd, POLLIN, 0};
        int ready = poll(&p, 1, kWaitMs);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return BodyRead::Unusable;
        // Asks for no more than is still due: with 10000 bytes declared and 8192 read, the next
        // read asks for 1808.
        size_t chunk = want - body.size() < sizeof buf ? want - body.size() : sizeof buf;
        ssize_t got = read(fd, buf, chunk);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return BodyRead::Unusable;  // the body ended before its declared length
        body.append(buf, static_cast<size_t>(got));
    }
    return BodyRead::Read;
}

int postRequestBody(const std::string& body) {
    int fd = memfd_create("request-body", MFD_CLOEXEC);
    if (fd < 0)
        return -1;
    for (size_t done = 0; done < body.size();) {
        ssize_t w = write(fd, body.data() + done, body.size() - done);
        if (w <= 0) {
            close(fd);
            return -1;
        }
        done += static_cast<size_t>(w);
    }
    // Writing left the offset at the end, so it is rewound before reading. Once fdopen succeeds
    // the stream owns fd, and fclose closes it.
    FILE* copy = lseek(fd, 0, SEEK_SET) == 0 ? fdopen(fd, "r") : nullptr;
    if (!copy) {
        close(fd);
        return -1;
    }
    int rc = ds_post_begin(copy);
    fclose(copy);
    return rc == 0 ? 0 : -1;
}
