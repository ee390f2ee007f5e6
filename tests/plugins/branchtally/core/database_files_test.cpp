// Finding this process's LMDB databases and reading their last transaction,
// on files of our own in LMDB's meta-page layout.
#include "plugins/branchtally/core/DatabaseFiles.h"
#include "tests/support/ScratchDir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using branchtally::core::lmdbStamp;
using branchtally::core::openDatabaseDirectories;

// Two meta pages of pageSize bytes with the given transaction ids.
std::string metaPages(std::uint64_t txn0, std::uint64_t txn1, std::uint32_t pageSize = 4096,
                      std::uint32_t magic = 0xBEEFC0DEu) {
    // The second page starts at pageSize, so a reader can find it only after taking the page size
    // from the first one.
    std::string file(2 * pageSize, '\0');
    for (int p = 0; p < 2; ++p) {
        char* page = &file[p * pageSize];
        std::uint32_t version = 1;
        std::uint64_t txn = p == 0 ? txn0 : txn1;
        // The meta data follows a 16-byte page header: magic at 16, version at 20, page size at 40
        // and transaction id at 144, all in the machine's own byte order.
        std::memcpy(page + 16, &magic, 4);
        std::memcpy(page + 20, &version, 4);
        std::memcpy(page + 40, &pageSize, 4);
        std::memcpy(page + 144, &txn, 8);
    }
    return file;
}

TEST(DatabaseFiles, StampIsTheNewerMetaPagesTransaction) {
    qvtest::ScratchDir dir("dbfiles");
    struct Row {
        const char* name;
        std::string bytes;
        std::string stamp;
    };
    // The truncated file ends at byte 4200, inside the second page but before its transaction id
    // at 4096 + 144 = 4240. Each malformed file must give an empty stamp, not the id of the page
    // that can still be read.
    const std::vector<Row> rows = {
        {"first page newer", metaPages(9, 8), "lmdb-txn 9"},
        {"second page newer", metaPages(41, 42), "lmdb-txn 42"},
        {"other page size", metaPages(3, 5, 8192), "lmdb-txn 5"},
        {"not LMDB", metaPages(3, 5, 4096, 0x12345678u), ""},
        {"page size not a power of two", metaPages(3, 5, 5000), ""},
        {"truncated", metaPages(3, 5).substr(0, 4200), ""},
        {"empty", "", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::ofstream(dir / "data.mdb", std::ios::binary | std::ios::trunc) << row.bytes;
        EXPECT_EQ(lmdbStamp(dir.path()), row.stamp);
    }
    EXPECT_EQ(lmdbStamp(dir / "missing"), "");
}

// The open lock.mdb sits in the same directory as b's data file. If it counted as a database, b
// would be listed twice and dirs[1] would not be a.
TEST(DatabaseFiles, OpenDatabasesAreFoundTheLastOpenedFirst) {
    qvtest::ScratchDir a("dbfiles-a"), b("dbfiles-b");
    std::ofstream(a / "data.mdb") << "x";
    std::ofstream(b / "data.mdb") << "x";
    std::ofstream(b / "lock.mdb") << "x";
    int fa = ::open((a / "data.mdb").c_str(), O_RDONLY);
    int lock = ::open((b / "lock.mdb").c_str(), O_RDONLY);
    int fb = ::open((b / "data.mdb").c_str(), O_RDONLY);
    ASSERT_GE(fa, 0);
    ASSERT_GE(fb, 0);
    // The list is taken while the descriptors are open, because a closed file no longer counts as
    // this process's database.
    std::vector<std::string> dirs = openDatabaseDirectories();
    ::close(fa);
    ::close(fb);
    ::close(lock);
    ASSERT_GE(dirs.size(), 2u);
    EXPECT_EQ(dirs[0], b.path());
    EXPECT_EQ(dirs[1], a.path());
    for (const std::string& d : openDatabaseDirectories())
        EXPECT_NE(d, a.path()) << "closed files are not found";
}

}  // namespace
