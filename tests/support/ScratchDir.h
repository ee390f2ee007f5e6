// Scratch directories for tests, fuzzers and benchmarks: a fresh private
// directory below $TMPDIR (or /tmp), removed with everything in it.
#ifndef TESTS_SUPPORT_SCRATCHDIR_H
#define TESTS_SUPPORT_SCRATCHDIR_H

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace qvtest {

// A fresh directory below $TMPDIR (or /tmp); empty on failure.
inline std::string makeTempDir(const char* prefix) {
    const char* base = std::getenv("TMPDIR");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/" + prefix + "-XXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data()))
        return std::string();
    return std::string(buf.data());
}

// Removes path and everything below it without following links. Directories
// a test took the owner's rights from get them back first, so that a test
// run without root leaves nothing behind. True when nothing is left.
inline bool removeTree(const std::string& path) {
    namespace fs = std::filesystem;
    std::error_code ec;
    if (fs::is_directory(fs::symlink_status(path, ec))) {
        fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ec);
        std::vector<std::string> children;
        for (fs::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec))
            children.push_back(it->path().string());
        for (const std::string& child : children)
            removeTree(child);
    }
    fs::remove(path, ec);
    struct stat st;
    return lstat(path.c_str(), &st) != 0 && errno == ENOENT;
}

// Owns one such directory for its lifetime; path() is empty when it could
// not be made.
class ScratchDir {
public:
    explicit ScratchDir(const char* prefix = "qvtest") : path_(makeTempDir(prefix)) {}
    ~ScratchDir() { remove(); }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    ScratchDir(ScratchDir&& other) noexcept : path_(std::exchange(other.path_, std::string())) {}
    ScratchDir& operator=(ScratchDir&& other) noexcept {
        if (this != &other) {
            remove();
            path_ = std::exchange(other.path_, std::string());
        }
        return *this;
    }

    const std::string& path() const { return path_; }
    std::string operator/(const std::string& rel) const { return path_ + "/" + rel; }

    // Removes the directory now; false when some of it stayed.
    bool remove() {
        if (path_.empty())
            return true;
        bool gone = removeTree(path_);
        path_.clear();
        return gone;
    }

private:
    std::string path_;
};

}  // namespace qvtest

#endif
