/*
 * Takes a request body off a descriptor: the declared length is checked in full before the first
 * read, then poll and read take turns until that many bytes have arrived.
 */
#include "setup/util/PostBody.h"

#include <cerrno>
#include <poll.h>
#include <unistd.h>

BodyRead readPostBody(int fd, const char* contentLength, long waitMs, std::string& body) {
    body.clear();
    if (!contentLength || !*contentLength)
        return BodyRead::None;
    size_t want = 0;
    for (const char* p = contentLength; *p; ++p) {
        if (*p < '0' || *p > '9')
            return BodyRead::Unusable;
        want = want * 10 + static_cast<size_t>(*p - '0');
        // Checked after each digit, so want stays below 10485770 and the multiplication cannot
        // overflow, however many digits follow.
        if (want > kMaxPostBody)
            return BodyRead::Unusable;
    }
    if (fd < 0)
        return BodyRead::Unusable;
    // poll takes an int and reads a negative one as no limit, hence both clamps.
    int wait = waitMs < 0 ? 0 : waitMs > 0x7fffffff ? 0x7fffffff : static_cast<int>(waitMs);
    char buf[8192];
    while (body.size() < want) {
        pollfd p{fd, POLLIN, 0};
        int ready = poll(&p, 1, wait);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return BodyRead::Unusable;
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
