// Server roots and host names as the registration compares them.
#include "remover/RootPath.h"
#include "tests/support/ScratchDir.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <unistd.h>

// Repeated slashes, trailing ones and "." do not make another path. A difference in case or blanks
// does, but it is told apart from an unrelated path so that a near match can be recognised.
TEST(RootPath, SpellingsOfOnePath) {
    struct Case {
        std::string a, b;
        // The two answers exclude each other, and both are false for unrelated paths.
        bool same, otherwise;
    } cases[] = {
        {"/srv/servers", "/srv/servers", true, false},
        {"/srv/servers/", "/srv/servers", true, false},
        {"/srv//servers///", "/srv/servers", true, false},
        {"/srv/./servers/.", "/srv/servers", true, false},
        {"/", "//", true, false},
        {"/", "/.", true, false},
        {"/srv/servers/..", "/srv", false, false},  // ".." is the file system's to resolve
        {"/srv/SR", "/srv/sr", false, true},
        {"/srv/a  b", "/srv/a b", false, true},
        {"/srv/servers", "/srv/servers2", false, false},
        {"/srv/servers", "", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sameRootPath(c.a, c.b), c.same) << c.a << " | " << c.b;
        EXPECT_EQ(sameRootPath(c.b, c.a), c.same) << c.b << " | " << c.a;
        EXPECT_EQ(rootSpelledOtherwise(c.a, c.b), c.otherwise) << c.a << " | " << c.b;
    }
    // Empty and "." parts are dropped, which leaves srv, a and b.
    EXPECT_EQ(rootPathForm("/srv//a/./b/"), "/srv/a/b");
}

// The same-path test goes by the text alone, while the near-match test also notices that two names
// lead to one directory on disk.
TEST(RootPath, LinkToTheSameDirectoryIsAnotherSpelling) {
    qvtest::ScratchDir dir("qvrootpath");
    ASSERT_FALSE(dir.path().empty());
    std::string real = dir / "real", link = dir / "link";
    ASSERT_EQ(mkdir(real.c_str(), 0755), 0);
    ASSERT_EQ(symlink(real.c_str(), link.c_str()), 0);
    EXPECT_FALSE(sameRootPath(link, real));
    EXPECT_TRUE(rootSpelledOtherwise(link, real));
    EXPECT_TRUE(rootSpelledOtherwise(real, link + "/"));
    // With nothing at the second path there is no shared directory, and the names themselves are
    // not close.
    EXPECT_FALSE(rootSpelledOtherwise(real, dir / "missing"));
}

// A short name matches the first label of a full one, ignoring case. Two full names in different
// domains are unrelated, and identical names give false because there is no difference to report.
TEST(RootPath, SpellingsOfOneHost) {
    struct Case {
        std::string a, b;
        bool otherwise;
    } cases[] = {
        {"host1.example.test", "host1.example.test", false},
        {"HOST1.example.test", "host1.example.test", true},
        {"host1.example.test.", "host1.example.test", true},
        {"host1", "host1.example.test", true},
        {"host1.example.test", "HOST1", true},
        {"host1.other.test", "host1.example.test", false},
        {"host2", "host1.example.test", false},
        {"", "host1", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(hostSpelledOtherwise(c.a, c.b), c.otherwise) << c.a << " | " << c.b;
        EXPECT_EQ(hostSpelledOtherwise(c.b, c.a), c.otherwise) << c.b << " | " << c.a;
    }
}
