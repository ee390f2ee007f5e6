// The walk goes down and up an explicit stack, so that no depth can exhaust
// the call stack, and keeps descriptors open for the root and the last few
// levels only. Entries are named relative to a directory's descriptor, and
// every descent opens with O_NOFOLLOW, so a link swapped in while it runs
// cannot lead it out of the tree. Going back up to a level whose descriptor
// was closed opens ".." and checks that it is the very directory that was
// left: a directory moved elsewhere meanwhile ends the walk instead of
// leading it there. It stays on the mount of the root: a directory mounted
// inside the tree (a bind mount of the same file system too) is named and
// left in place; a root that is a mount point itself is emptied and stays.
#include "remover/TreeWalk.h"
#include "remover/RemoveDirectorySeam.h"

#include "setup/text/ShownText.h"
#include "setup/util/OwnedFd.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

RemoveListingHook listingHook = nullptr;

// Levels below the top that keep their descriptor; the root always does.
constexpr size_t kOpenLevels = 8;
constexpr size_t kNamedProblems = 20;
constexpr size_t kShownPath = 512;

}  // namespace

void TreeWalk::problem(const char* what, const std::string& path, int err) {
    note("Error: could not " + std::string(what) + " " + shownPath(path) + ": error = " + std::to_string(err));
}

void TreeWalk::note(const std::string& line) {
    incomplete_ = true;
    if (problems_.lines.size() < kNamedProblems)
        problems_.lines.push_back(line);
    else
        ++problems_.unnamed;
}

std::string TreeWalk::shownPath(const std::string& path) {
    std::string s = shown(path);
    if (s.size() <= kShownPath)
        return s;
    return s.substr(0, kShownPath / 4) + "/.../" + s.substr(s.size() - kShownPath * 3 / 4);
}

bool mountOf(int fd, uint64_t& mount, dev_t& device, bool* mountRoot) {
    struct statx sx;
    if (statx(fd, "", AT_EMPTY_PATH | AT_STATX_DONT_SYNC, STATX_MNT_ID | STATX_INO, &sx) != 0)
        return false;
    device = makedev(sx.stx_dev_major, sx.stx_dev_minor);
    if (mountRoot && (sx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT))
        *mountRoot = (sx.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
    if (!(sx.stx_mask & STATX_MNT_ID))
        return false;
    mount = sx.stx_mnt_id;
    return true;
}

bool TreeWalk::onWalkMount(int fd) const {
    uint64_t m = 0;
    dev_t d = 0;
    if (!mountOf(fd, m, d)) {
        struct stat st;
        return fstat(fd, &st) == 0 && st.st_dev == device;
    }
    return d == device && (!haveMount || m == mount);
}

void TreeWalk::closeOldLevel() {
    if (levels_.size() <= kOpenLevels + 1)
        return;
    Level& old = levels_[levels_.size() - kOpenLevels - 1];
    if (&old != &levels_.front() && old.fd >= 0) {
        close(old.fd);
        old.fd = -1;
    }
}

// A directory found by name in the top level, entered to be emptied. One
// that cannot be listed is left in place, also when it is empty.
void TreeWalk::descend(const char* name) {
    Level& parent = levels_.back();
    OwnedFd fd(openat(parent.fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.ok()) {
        int err = errno;
        if (err == ENOENT)
            return;
        if (err == ELOOP || err == ENOTDIR) {
            // it turned into a link or a file since it was listed
            if (unlinkat(parent.fd, name, 0) != 0 && errno != ENOENT)
                problem("remove", childPath(name), errno);
            return;
        }
        problem("read directory", childPath(name), err);
        return;
    }
    struct stat st;
    if (fstat(fd.get(), &st) != 0) {
        problem("read directory", childPath(name), errno);
        return;
    }
    if (!onWalkMount(fd.get())) {
        note("Error: " + shownPath(childPath(name)) + " is a mount point; it and everything below it are left in place");
        return;
    }
    Level child;
    child.dev = st.st_dev;
    child.ino = st.st_ino;
    child.nameAt = parent.next - 1;
    child.pathLength = path_.size() + 1 + strlen(name);
    path_ += '/';
    path_ += name;
    child.fd = fd.release();
    levels_.push_back(std::move(child));
    closeOldLevel();
    if (int err = levels_.back().list.read(levels_.back().fd)) {
        // unlisted: left in place
        problem("read directory", path_, err);
        close(levels_.back().fd);
        levels_.pop_back();
        path_.resize(levels_.back().pathLength);
        return;
    }
    if (listingHook)
        listingHook(path_.c_str());
}

// Leaves the emptied top level for its parent and removes it there.
bool TreeWalk::ascend() {
    Level done = std::move(levels_.back());
    levels_.pop_back();
    Level& parent = levels_.back();
    std::string name = parent.list.name(done.nameAt);  // the parent's listing moves with it
    if (parent.fd < 0) {
        int up = openat(done.fd, "..", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        struct stat st;
        if (up >= 0 && fstat(up, &st) == 0 && st.st_dev == parent.dev && st.st_ino == parent.ino) {
            parent.fd = up;
        } else {
            if (up >= 0)
                close(up);
            close(done.fd);
            path_.resize(parent.pathLength);
            note("Error: " + shownPath(path_) + " was moved while it was removed; what is left of it stays");
            return false;
        }
    }
    close(done.fd);
    path_.resize(parent.pathLength);
    if (unlinkat(parent.fd, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT)
        problem("remove directory", childPath(name.c_str()), errno);
    return true;
}

void TreeWalk::take(const char* name, unsigned char type) {
    Level& top = levels_.back();
    if (type == DT_DIR) {
        descend(name);
        return;
    }
    if (type == DT_UNKNOWN) {
        struct stat st;
        if (fstatat(top.fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            return;  // vanished
        if (S_ISDIR(st.st_mode)) {
            descend(name);
            return;
        }
    }
    if (unlinkat(top.fd, name, 0) == 0)
        return;
    int err = errno;
    if (err == ENOENT)
        return;
    if (err == EISDIR || err == EPERM) {
        // a directory took its place since it was listed
        struct stat st;
        if (fstatat(top.fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode)) {
            descend(name);
            return;
        }
    }
    problem("remove", childPath(name), err);
}

bool TreeWalk::removeBelow(int fd, const struct stat& opened) {
    Level root;
    root.fd = fd;
    root.dev = opened.st_dev;
    root.ino = opened.st_ino;
    root.pathLength = path_.size();
    levels_.push_back(std::move(root));
    if (int err = levels_.back().list.read(fd)) {
        problem("read directory", path_, err);
        return false;
    }
    if (listingHook)
        listingHook(path_.c_str());
    while (!lost_) {
        Level& top = levels_.back();
        if (top.next < top.list.size()) {
            size_t i = top.next++;
            // a copy: a level's listing moves when the stack grows
            std::string name = top.list.name(i);
            take(name.c_str(), top.list.type(i));
            continue;
        }
        if (levels_.size() == 1)
            break;
        lost_ = !ascend();
    }
    for (size_t i = 1; i < levels_.size(); ++i)
        if (levels_[i].fd >= 0)
            close(levels_[i].fd);
    return !lost_;
}


void setRemoveListingHook(RemoveListingHook hook) { listingHook = hook; }
