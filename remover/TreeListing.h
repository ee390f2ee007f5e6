#ifndef REMOVER_TREELISTING_H
#define REMOVER_TREELISTING_H

#include <cstdint>
#include <string>
#include <vector>

// The names in one directory, read whole before anything in it is removed:
// removing while reading may skip entries on some file systems.
class TreeListing {
public:
    // Reads every entry of the directory open as fd but "." and "..": 0, or
    // the error that kept it from being read to the end.
    [[nodiscard]] int read(int fd);
    size_t size() const { return offsets_.size(); }
    const char* name(size_t i) const { return names_.data() + offsets_[i]; }
    unsigned char type(size_t i) const { return types_[i]; }

private:
    std::string names_;  // NUL-separated
    std::vector<uint32_t> offsets_;
    std::vector<unsigned char> types_;
};

#endif
