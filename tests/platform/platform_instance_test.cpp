#include "platform/admin.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

class TempRoot : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/qvadm-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root_ = tmpl;
        setenv("WARBLET_ROOT", root_.c_str(), 1);
        setenv("SCRIPT_NAME", "/slapd-a/Tasks/Operation/Remove", 1);
        qvadm_set_stop_timeout_ms(5000);
    }
    void TearDown() override {
        std::string cmd = "rm -rf '" + root_ + "'";
        ASSERT_EQ(system(cmd.c_str()), 0);
        unsetenv("WARBLET_ROOT");
        unsetenv("SCRIPT_NAME");
    }
    void writePid(const std::string& text) {
        std::string dir = root_ + "/slapd-a/logs";
        ASSERT_EQ(system(("mkdir -p '" + dir + "'").c_str()), 0);
        std::ofstream(dir + "/pid") << text;
    }
    std::string root_;
};

bool alive(pid_t pid) { return kill(pid, 0) == 0; }

}  // namespace

TEST(InstanceLayout, IdentifierIsOnePathComponent) {
    struct Case {
        std::string id;
        bool ok;
    } cases[] = {
        {"slapd-a", true}, {"a b", true},     {"...", true},  {".hidden", true}, {"a+b&c", true},
        {"", false},       {".", false},      {"..", false},  {"a/b", false},    {"/", false},
        {"../x", false},   {"x/..", false},   {std::string("a\0b", 3), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(qvadm_is_instance_id(c.id.data(), c.id.size()) != 0, c.ok) << '"' << c.id << '"';
    EXPECT_FALSE(qvadm_is_instance_id(nullptr, 0));
    EXPECT_TRUE(qvadm_is_server_root("/srv/root"));
    EXPECT_FALSE(qvadm_is_server_root("srv/root"));
    EXPECT_FALSE(qvadm_is_server_root(""));
    EXPECT_FALSE(qvadm_is_server_root(nullptr));
}

TEST(InstanceLayout, ServerNameAndInstallRoot) {
    struct Case {
        const char* script;      // null: unset
        const char* root;        // null: unset
        const char* serverName;  // null: none
        const char* installRoot;
    } cases[] = {
        {"/slapd-a/Tasks/Operation/Remove", "/srv/qv", "slapd-a", "/srv/qv/slapd-a"},
        {"/slapd-a/Tasks/Operation/Remove", "/srv/qv/", "slapd-a", "/srv/qv/slapd-a"},
        {"/slapd-a/Tasks/Operation/Remove", "/", "slapd-a", "/slapd-a"},
        {"/slapd-a", "/srv/qv", "slapd-a", "/srv/qv/slapd-a"},
        {"//Tasks/Operation/Remove", "/srv/qv", "", nullptr},
        {"/../Tasks/Operation/Remove", "/srv/qv", "..", nullptr},
        {"/slapd-a/Tasks/Operation/Remove", "relative/qv", "slapd-a", nullptr},
        {"/slapd-a/Tasks/Operation/Remove", nullptr, "slapd-a", nullptr},
        {nullptr, "/srv/qv", nullptr, nullptr},
    };
    for (const auto& c : cases) {
        c.script ? setenv("SCRIPT_NAME", c.script, 1) : unsetenv("SCRIPT_NAME");
        c.root ? setenv("WARBLET_ROOT", c.root, 1) : unsetenv("WARBLET_ROOT");
        const char* name = ds_get_server_name();
        const char* root = ds_get_install_root();
        std::string label = std::string(c.script ? c.script : "-") + " " + (c.root ? c.root : "-");
        if (c.serverName) {
            ASSERT_NE(name, nullptr) << label;
            EXPECT_STREQ(ds_get_server_name(), c.serverName) << label;
        } else {
            EXPECT_EQ(name, nullptr) << label;
        }
        if (c.installRoot) {
            ASSERT_NE(root, nullptr) << label;
            EXPECT_STREQ(root, c.installRoot) << label;
        } else {
            EXPECT_EQ(root, nullptr) << label;
        }
    }
    unsetenv("SCRIPT_NAME");
    unsetenv("WARBLET_ROOT");
}

TEST_F(TempRoot, FileListLeavesOutDotEntries) {
    EXPECT_EQ(ds_get_file_list((root_ + "/missing").c_str()), nullptr);
    ASSERT_EQ(system(("mkdir -p '" + root_ + "/d/sub' && touch '" + root_ + "/d/f' '" + root_ + "/d/.h'").c_str()), 0);
    char** list = ds_get_file_list((root_ + "/d").c_str());
    ASSERT_NE(list, nullptr);
    std::set<std::string> names;
    for (char** p = list; *p; ++p) names.insert(*p);
    qvadm_free_file_list(list);
    EXPECT_EQ(names, (std::set<std::string>{"sub", "f", ".h"}));
    char** empty = ds_get_file_list((root_ + "/d/sub").c_str());
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty[0], nullptr);
    qvadm_free_file_list(empty);
}

TEST_F(TempRoot, StopWithoutRunningProcessIsMinusThree) {
    EXPECT_EQ(ds_bring_down_server(), -3);  // no pid file
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) _exit(0);
    ASSERT_EQ(waitpid(child, nullptr, 0), child);
    writePid(std::to_string(child) + "\n");  // a process that has ended and been reaped
    EXPECT_EQ(ds_bring_down_server(), -3);
}

TEST_F(TempRoot, UnusablePidFileSignalsNothing) {
    for (const char* text : {"", "abc", "0", "1", "-1", "12x", "99999999999999999999"}) {
        writePid(text);
        EXPECT_EQ(ds_bring_down_server(), -1) << '"' << text << '"';
    }
    setenv("SCRIPT_NAME", "//Tasks/Operation/Remove", 1);
    EXPECT_EQ(ds_bring_down_server(), -1);  // an empty identifier designates no usable instance
    unsetenv("SCRIPT_NAME");
    EXPECT_EQ(ds_bring_down_server(), -3);  // none designated: nothing can be running
}

TEST_F(TempRoot, StopEndsTheProcess) {
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        pause();
        _exit(0);
    }
    writePid(std::to_string(child));
    EXPECT_EQ(ds_bring_down_server(), 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
}

TEST_F(TempRoot, StopGivesUpOnAProcessThatStays) {
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        signal(SIGTERM, SIG_IGN);
        (void)!write(ready[1], "x", 1);
        for (;;) pause();
    }
    char c;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    close(ready[0]);
    close(ready[1]);
    writePid(std::to_string(child));
    qvadm_set_stop_timeout_ms(300);
    EXPECT_EQ(ds_bring_down_server(), -2);
    EXPECT_TRUE(alive(child));
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
}

TEST(Reports, StatusLines) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    ds_report_error(3, "/x/a.inf", "This file could not be opened.  A valid file must be given.");
    std::string out = testing::internal::GetCapturedStdout();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(out,
              "VRC_ErrType: 3\nVRC_ErrItem: /x/a.inf\n"
              "VRC_ErrInfo: This file could not be opened.  A valid file must be given.\nVRC_STATUS: 1\n");
    EXPECT_EQ(err, "Error: /x/a.inf: This file could not be opened.  A valid file must be given.\n");
    testing::internal::CaptureStdout();
    rpt_success("");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "VRC_STATUS: 0\n");
}
