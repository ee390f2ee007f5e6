// Instance directories that are mount points, through the whole program.
#include "RemoverRun.h"

#include <gtest/gtest.h>

#include <sys/mount.h>

using removertest::linesStartingWith;
using removertest::pathExists;
using removertest::runRemover;
using removertest::ServerRoot;

namespace {
// In CGI mode this header and the blank line that ends it come before the result lines, so the
// expected output is this text plus the result.
const std::string kHeader = "Content-type: text/html\n\n";

// The environment of a CGI GET request: the query string names the instance and WARBLET_ROOT gives
// the server root.
std::map<std::string, std::string> request(const ServerRoot& sr) {
    return {{"REQUEST_METHOD", "GET"},
            {"QUERY_STRING", "InstanceName=slapd-a"},
            {"SCRIPT_NAME", "/slapd-a/Tasks/Operation/Remove"},
            {"WARBLET_ROOT", sr.root()}};
}
}  // namespace

TEST(CgiTree, InstanceDirectoryThatIsAMountPoint) {
    ServerRoot sr;
    std::string dir = sr.instance("slapd-a");
    ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
    if (mount("qvinstance", dir.c_str(), "tmpfs", 0, "size=4m") != 0)
        GTEST_SKIP() << "mounting is not permitted here, so the mount-point cases cannot run";
    // Filled after the mount, so that the files lie on the tmpfs. Files put there earlier would be
    // hidden beneath it, and the run would find an empty directory.
    sr.addInstance("slapd-a");
    pid_t server = sr.run("slapd-a");
    const std::string said = dir + " is a mount point: everything below it was removed and it stays in place";
    // the rerun finds it emptied and says the same
    for (int run = 0; run < 2; ++run) {
        auto r = runRemover({}, request(sr));
        EXPECT_EQ(r.status, 0) << run << "\n" << r.err;
        EXPECT_EQ(r.out, kHeader + "Server slapd-a was successfully removed\nVRC_Info: " + said + "\nVRC_STATUS: 0\n")
            << run;
        EXPECT_EQ(r.err, "Note: " + said + "\n") << run;
        EXPECT_TRUE(pathExists(dir)) << run;
        EXPECT_FALSE(pathExists(dir + "/config")) << run;
        EXPECT_FALSE(pathExists(dir + "/db")) << run;
        EXPECT_FALSE(sr.alive(server)) << run;
    }
    // a mount inside it stays, and that is no success
    ASSERT_EQ(system(("mkdir -p '" + dir + "/db' '" + sr.base() + "/other' && mount --bind '" + sr.base() +
                      "/other' '" + dir + "/db'")
                         .c_str()),
              0);
    // The runs above removed db, so it was made again to carry the bind mount. A mount point below
    // the instance directory cannot go, hence status 1 where the outer mount alone gave 0.
    auto r = runRemover({}, request(sr));
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(linesStartingWith(r.out, "VRC_STATUS: "), 1) << r.out;
    EXPECT_EQ(linesStartingWith(r.out, "VRC_STATUS: 1"), 1) << r.out;
    EXPECT_NE(r.err.find(dir + "/db is a mount point"), std::string::npos) << r.err;
    // The inner mount goes first: the kernel refuses to unmount dir while another mount sits
    // inside it.
    EXPECT_EQ(umount((dir + "/db").c_str()), 0);
    EXPECT_EQ(umount(dir.c_str()), 0);
}
