/*
 * Finds LMDB databases through the process's own open descriptors and reads the last transaction
 * number straight from a data file. The directory search goes through /proc/self/fd, so it finds
 * nothing where that is not available. The stamp needs no LMDB calls: it reads both meta pages and
 * takes the newer.
 */
#include "plugins/branchtally/core/DatabaseFiles.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>
#include <utility>

namespace branchtally::core {

std::vector<std::string> openDatabaseDirectories() {
    std::vector<std::pair<long, std::string>> found;
    DIR* fds = ::opendir("/proc/self/fd");
    if (fds == nullptr)
        return {};
    while (dirent* e = ::readdir(fds)) {
        char* end = nullptr;
        long fd = std::strtol(e->d_name, &end, 10);
        // Skips "." and "..", which are not descriptor numbers.
        if (end == e->d_name || *end != '\0')
            continue;
        char target[4096];
        std::string link = std::string("/proc/self/fd/") + e->d_name;
        ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
        if (n <= 0)
            continue;
        // readlink does not end its result with a null byte, so the length must come from n.
        std::string path(target, static_cast<std::size_t>(n));
        const std::string name = "/data.mdb";
        if (path.size() > name.size() && path.compare(path.size() - name.size(), name.size(), name) == 0)
            found.emplace_back(fd, path.substr(0, path.size() - name.size()));
    }
    ::closedir(fds);
    // Sorting before duplicates are dropped gives a directory opened twice the place of its
    // highest descriptor.
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<std::string> dirs;
    for (auto& f : found)
        if (std::find(dirs.begin(), dirs.end(), f.second) == dirs.end())
            dirs.push_back(std::move(f.second));
    return dirs;
}

namespace {

// LMDB's meta page (64-bit build): a 16-byte page header, then magic,
// version, address, map size, two 48-byte database records (the first one's
// leading word holds the page size), the last page and the transaction id.
constexpr std::uint32_t kMagic = 0xBEEFC0DEu;
constexpr std::size_t kHeader = 16;
constexpr std::size_t kPageSizeAt = kHeader + 24;
// 16 + 24 + 96 + 8 = 144, so a page buffer needs 152 bytes to hold the 8-byte transaction id.
constexpr std::size_t kTxnAt = kHeader + 24 + 96 + 8;

bool metaTxn(const unsigned char* page, std::size_t size, std::uint64_t* txn, std::uint32_t* pageSize) {
    if (size < kTxnAt + 8)
        return false;
    std::uint32_t magic, version;
    std::memcpy(&magic, page + kHeader, 4);
    std::memcpy(&version, page + kHeader + 4, 4);
    if (magic != kMagic || version != 1)
        return false;
    std::memcpy(pageSize, page + kPageSizeAt, 4);
    std::memcpy(txn, page + kTxnAt, 8);
    return true;
}

bool readAt(int fd, unsigned char* buffer, std::size_t size, off_t at) {
    std::size_t done = 0;
    while (done < size) {
        // pread may return fewer bytes than asked for, hence the loop; end of file counts as
        // failure, so a file too short for both meta pages gives no stamp.
        ssize_t n = ::pread(fd, buffer + done, size - done, at + static_cast<off_t>(done));
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

std::string lmdbStamp(const std::string& directory) {
    std::string path = directory + "/data.mdb";
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return std::string();
    unsigned char page[kTxnAt + 8];
    std::uint64_t first = 0, second = 0;
    std::uint32_t pageSize = 0, pageSize2 = 0;
    // The second meta page starts one page into the file, so the size read from the first must
    // prove to be a power of two from 512 to 65536 before it serves as an offset.
    bool ok = readAt(fd, page, sizeof page, 0) && metaTxn(page, sizeof page, &first, &pageSize) &&
              pageSize >= 512 && pageSize <= (1u << 16) && (pageSize & (pageSize - 1)) == 0 &&
              readAt(fd, page, sizeof page, static_cast<off_t>(pageSize)) &&
              metaTxn(page, sizeof page, &second, &pageSize2);
    ::close(fd);
    if (!ok)
        return std::string();
    // LMDB commits alternate between the two meta pages, so the larger id is the latest: 41 and 42
    // give "lmdb-txn 42".
    return "lmdb-txn " + std::to_string(std::max(first, second));
}

}  // namespace branchtally::core
