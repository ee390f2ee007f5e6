// Bounds of a run: a server that sends page cookies without end cannot keep
// the tool forever, and -y reads only a regular file of bounded size (a FIFO
// or a device cannot block it).
#include "tests/branchtally-check/CheckRun.h"
#include "tests/support/LdapPeer.h"
#include "tests/support/ScratchDir.h"

#include <gtest/gtest.h>
#include <ldap.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <fstream>

namespace {

using btchecktest::lines;
using btchecktest::Outcome;
using btchecktest::runCheck;

// These names must match the attribute and classes that holdTree puts into the schema.
const std::vector<std::string> kSettings = {"counterAttribute=qvCheckCount", "counterObjectClass=qvCheckBranch",
                                            "requiredObjectClass=qvChecked"};

// A directory with the schema the settings need, whose subtree searches
// answer with `page(n)` for the n-th page and always another cookie.
void holdTree(qvtest::LdapPeer* peer) {
    // The root entry points to the schema entry by this attribute, which is how a client finds the
    // schema.
    peer->addEntry({"", {{"subschemaSubentry", {"cn=Subschema"}}}});
    peer->addEntry({"cn=Subschema",
                    {{"objectClass", {"top", "subschema"}},
                     {"attributeTypes",
                      {"( 1.9.1 NAME 'qvCheckCount' EQUALITY integerMatch SYNTAX 1.3.6.1.4.1.1466.115.121.1.27 )"}},
                     {"objectClasses",
                      {"( 1.9.10 NAME 'qvCheckBranch' SUP top AUXILIARY MAY qvCheckCount )",
                       "( 1.9.11 NAME 'qvChecked' SUP top AUXILIARY )"}}}});
    peer->addEntry({"o=t", {{"objectClass", {"organization", "qvCheckBranch"}}, {"qvCheckCount", {"1"}}}});
}

// One way for a server never to finish: what each page holds, how its cookie looks, and the part
// of the error message that shows which limit ended the run.
struct Endless {
    const char* name;
    std::vector<std::string> extra;
    // The entries of the n-th page.
    std::function<std::vector<qvtest::PeerEntry>(int)> page;
    // True sends the cookie "more" each time; false numbers it, giving "more1", "more2" and so on.
    bool sameCookie;
    bool entriesOnly;  // the counters' search ends; only the entries' search goes on
    const char* says;
};

TEST(CheckBounds, EndlessPageCookiesEndTheRunWithTwo) {
    const qvtest::PeerEntry counter{"o=t",
                                    {{"objectClass", {"organization", "qvCheckBranch"}}, {"qvCheckCount", {"1"}}}};
    const Endless cases[] = {
        {"the same entries, the same cookie",
         {},
         [&](int) { return std::vector<qvtest::PeerEntry>{counter}; },
         true,
         false,
         "nothing new"},
        {"empty pages, new cookies",
         {},
         [](int) { return std::vector<qvtest::PeerEntry>{}; },
         false,
         false,
         "nothing new"},
        {"the same entry that is no counter, among the entries only",
         {},
         [](int) {
             // The entry has the required class but not the counter class, and the counters'
             // search is left to the peer's own entries, so only the entries' search can go on
             // without end.
             return std::vector<qvtest::PeerEntry>{
                 {"cn=p,o=t", {{"objectClass", {"person", "qvChecked"}}, {"cn", {"p"}}}}};
         },
         true,
         true,
         "nothing new"},
        {"new entries on every page",
         {"--scan-limit", "2"},
         [](int n) {
             // Each page brings a DN not seen before, so the check for pages with nothing new
             // cannot end this run; the 2 s scan limit has to.
             return std::vector<qvtest::PeerEntry>{
                 {"cn=e" + std::to_string(n) + ",o=t", {{"objectClass", {"qvCheckBranch"}}, {"qvCheckCount", {"0"}}}}};
         },
         false,
         false,
         "did not end within 2 s"},
    };
    for (const Endless& c : cases) {
        qvtest::LdapPeer peer;
        holdTree(&peer);
        std::atomic<int> pages{0};
        peer.on(qvtest::PeerOp::Search, [&](const qvtest::PeerRequest& r) -> std::optional<qvtest::PeerReply> {
            // A presence test in the filter, as in (objectClass=*), is what tells the entries'
            // search from the counters' search.
            bool entriesSearch = r.filter.find("=*)") != std::string::npos;
            // Giving no reply here leaves the request to the entries from holdTree, so the schema
            // can still be read.
            if (r.scope != LDAP_SCOPE_SUBTREE || (c.entriesOnly && !entriesSearch))
                return std::nullopt;
            int n = ++pages;
            qvtest::PeerReply reply;
            reply.entries = c.page(n);
            // A non-empty cookie tells the client that more pages follow; the size 0 stands for an
            // unknown total.
            reply.controls.push_back(
                {LDAP_CONTROL_PAGEDRESULTS,
                 qvtest::pagedResultsValue(0, c.sameCookie ? "more" : "more" + std::to_string(n))});
            return reply;
        });
        ASSERT_TRUE(peer.start());
        std::vector<std::string> args = c.extra;
        // Repair is switched on so that the absence of Modify requests below shows that an
        // unfinished scan writes nothing.
        args.insert(args.end(), {"--fix", "--settle", "0", "--timeout", "5", "-H", peer.url(), "-b", "o=t"});
        args.insert(args.end(), kSettings.begin(), kSettings.end());
        auto start = std::chrono::steady_clock::now();
        Outcome r = runCheck(args);
        double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_EQ(2, r.status) << c.name << "\n" << r.out << r.err;
        EXPECT_NE(std::string::npos, r.err.find(c.says)) << c.name << "\n" << r.err;
        EXPECT_EQ(1u, lines(r.err).size()) << c.name << "\n" << r.err;
        EXPECT_LT(took, 15.0) << c.name;
        EXPECT_GT(pages.load(), 1) << c.name << ": the server's cookies were not followed";
        EXPECT_TRUE(peer.requests(qvtest::PeerOp::Modify).empty()) << c.name << ": a partial scan was written";
        // The handler refers to pages, which is destroyed before peer, so the peer is stopped
        // while pages still exists.
        peer.stop();
    }
}

TEST(CheckBounds, PasswordFileMustBeARegularFileOfBoundedSize) {
    qvtest::ScratchDir dir("btcheck-pw");
    ASSERT_FALSE(dir.path().empty());
    std::string fifo = dir / "fifo";
    // No writer ever opens it, so a plain blocking open for reading would not return.
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
    // 65536 bytes is the largest size accepted and 65537 the smallest refused, so the two files
    // sit on either side of the limit.
    std::string large = dir / "large";
    { std::ofstream(large) << std::string(65537, 'x'); }
    std::string limit = dir / "limit";
    { std::ofstream(limit) << std::string(65536, 'x'); }
    // Each case ends with status 2, so only the message tells a refused file from an accepted one.
    // /dev/zero reports size 0, which a size check alone would let through.
    const struct {
        std::string path;
        const char* says;
    } cases[] = {
        {fifo, "is not a regular file"},
        {"/dev/zero", "is not a regular file"},
        {dir.path(), "is not a regular file"},
        {large, "is too large"},
        {limit, "cannot reach"},  // read whole, then the (closed) server is tried
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"--timeout",    "2",  "-H",  "ldap://127.0.0.1:9", "-b", "o=t", "-D",
                                         "cn=admin,o=t", "-y", c.path};
        args.insert(args.end(), kSettings.begin(), kSettings.end());
        auto start = std::chrono::steady_clock::now();
        Outcome r = runCheck(args);
        double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_EQ(2, r.status) << c.path << "\n" << r.err;
        EXPECT_NE(std::string::npos, r.err.find(c.says)) << c.path << "\n" << r.err;
        EXPECT_LT(took, 10.0) << c.path;
    }
}

}  // namespace
