#ifndef REMOVER_TREEWALK_H
#define REMOVER_TREEWALK_H

#include "remover/RemoveDirectory.h"
#include "remover/TreeListing.h"

#include <cstdint>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>
#include <vector>

// The walk that empties one directory, for removeInstanceTree.

// Mount identity of an open directory; false when it cannot be had.
// mountRoot, when given, is set where the system tells whether the
// directory is the root of its mount.
bool mountOf(int fd, uint64_t& mount, dev_t& device, bool* mountRoot = nullptr);

class TreeWalk {
public:
    TreeWalk(std::string root, TreeProblems& problems) : path_(std::move(root)), problems_(problems) {}
    // Removes what is below the directory open as fd; false when it stayed
    // unlisted or the walk could not finish.
    [[nodiscard]] bool removeBelow(int fd, const struct stat& opened);
    bool incomplete() const { return incomplete_; }
    // The mount it stays on (haveMount: by its mount id, else by device).
    uint64_t mount = 0;
    bool haveMount = false;
    dev_t device = 0;

    // A part that stays, for the problems.
    void problem(const char* what, const std::string& path, int err);
    void note(const std::string& line);

private:
    struct Level {
        int fd = -1;  // -1 while closed to keep the number of descriptors fixed
        dev_t dev = 0;
        ino_t ino = 0;
        size_t pathLength = 0;  // of the walk's path when this level is the top
        size_t nameAt = 0;      // its name in the parent's listing
        TreeListing list;
        size_t next = 0;
    };

    static std::string shownPath(const std::string& path);
    std::string childPath(const char* name) const { return path_ + '/' + name; }
    bool onWalkMount(int fd) const;
    void take(const char* name, unsigned char type);
    void descend(const char* name);
    [[nodiscard]] bool ascend();
    void closeOldLevel();

    std::string path_;
    TreeProblems& problems_;
    std::vector<Level> levels_;
    bool incomplete_ = false;
    bool lost_ = false;  // the way back up is gone: the walk ends
};

#endif
