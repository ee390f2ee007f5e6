// A server that stalls halfway through an answer, answers with more than the
// connection takes, or sends an entry that cannot be decoded: every call
// returns, within the timeout, with a code that says so.
#include "setup/ldap/Ldap.h"
#include "setup/ldap/LdapEntry.h"
#include "tests/support/LdapPeer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <string>

namespace {

using qvtest::LdapPeer;
using qvtest::PeerOp;
using qvtest::PeerReply;
using qvtest::PeerRequest;

// The start of a result message that promises 16 bytes and brings two.
const std::string kFirstBytes("\x30\x10\x02\x01", 4);

// With nothing sent, the client waits for the first byte. With the partial form, the connection
// becomes readable but the message stays incomplete, so a time limit on the first wait alone would
// not be enough.
std::optional<PeerReply> stalled(bool partial) {
    PeerReply r;
    r.raw = partial ? kFirstBytes : std::string();
    r.stall = true;
    return r;
}

class Timeouts : public ::testing::Test {
protected:
    // The timeout is a global setting. TearDown also runs after a failed assertion, so the short
    // value does not leak into later tests. kBound lies between the 1 set here and the 10 restored
    // there, so a call that ignored the short timeout would be noticed.
    void SetUp() override { ldapSetTimeout(1); }
    void TearDown() override { ldapSetTimeout(10); }
};

// Runs f once on the calling thread; results come back through what f captures. The steady clock
// is not moved by a change of the system time.
double secondsOf(const std::function<void()>& f) {
    auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Generous for a loaded machine: the point is that the call returns.
const double kBound = 8.0;

TEST_F(Timeouts, TheConnectionsOwnReadsEndWith151) {
    // user selects the path: null connects anonymously, a DN is bound directly, a bare name is
    // looked up first. Together with op it decides which request of the sequence stalls.
    struct Case {
        const char* name;
        PeerOp op;
        bool partial;
        const char* user;
    } cases[] = {
        {"anonymous bind, first bytes", PeerOp::Bind, true, nullptr},
        {"anonymous bind, silent", PeerOp::Bind, false, nullptr},
        {"monitor read, first bytes", PeerOp::Search, true, nullptr},
        {"monitor read, silent", PeerOp::Search, false, nullptr},
        {"authenticated bind, first bytes", PeerOp::Bind, true, "cn=admin, o=x"},
        {"user lookup, first bytes", PeerOp::Search, true, "admin"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LdapPeer peer;
        peer.on(c.op, [&c](const PeerRequest& r) -> std::optional<PeerReply> {
            // Stalls the one step under test and lets those before it through. With a DN as user,
            // the anonymous bind has an empty DN and passes, and the second bind stalls. With
            // "admin", the read of cn=monitor passes and the lookup stalls. Without a user, it is
            // the first bind or the monitor read.
            bool target = c.op == PeerOp::Bind ? (c.user ? !r.dn.empty() : true)
                                               : (c.user ? r.dn != "cn=monitor" : r.dn == "cn=monitor");
            return target ? stalled(c.partial) : std::nullopt;
        });
        ASSERT_TRUE(peer.start());
        LdapError err;
        // The object is built and destroyed inside the measured call, so a destructor that waited
        // for the silent server would count as well.
        double took = secondsOf([&] { Ldap ldap(err, peer.url("o=x").c_str(), c.user, c.user ? "pw" : nullptr); });
        EXPECT_EQ(151, err.code());
        EXPECT_LT(took, kBound);
    }
}

TEST_F(Timeouts, EveryOperationEndsWith85) {
    using Call = std::function<int(Ldap&, LdapEntry&)>;
    // call wraps one operation and reduces its outcome to a code. exists() gives no code, just yes
    // or no, so its row turns "no" into 85, and a "yes" would show up as 0. The update and dropAll
    // rows stall the write, so the searches these calls make beforehand get normal answers.
    struct Case {
        const char* name;
        PeerOp op;
        Call call;
    } cases[] = {
        {"search", PeerOp::Search, [](Ldap&, LdapEntry& e) { return e.retrieve("cn=a, o=x").code(); }},
        {"exists", PeerOp::Search, [](Ldap&, LdapEntry& e) { return e.exists("cn=a, o=x") ? 0 : 85; }},
        {"modify", PeerOp::Modify, [](Ldap& l, LdapEntry&) { return l.modify("cn=a, o=x", nullptr); }},
        {"update", PeerOp::Modify,
         [](Ldap&, LdapEntry& e) {
             e.addAttribute("description", "d");
             return e.update("cn=a, o=x").code();
         }},
        {"insert", PeerOp::Add,
         [](Ldap&, LdapEntry& e) {
             e.addAttribute("cn", "b");
             return e.insert("cn=b, o=x").code();
         }},
        {"drop", PeerOp::Delete, [](Ldap&, LdapEntry& e) { return e.drop("cn=a, o=x").code(); }},
        {"dropAll", PeerOp::Delete, [](Ldap&, LdapEntry& e) { return e.dropAll("cn=a, o=x").code(); }},
        {"rename", PeerOp::ModDN, [](Ldap&, LdapEntry& e) { return e.rename("cn=a, o=x", "cn=c").code(); }},
    };
    for (const Case& c : cases) {
        // Each run has a peer and a connection of its own, so a half-read message cannot disturb
        // the next case.
        for (bool partial : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (partial ? ", first bytes" : ", silent"));
            LdapPeer peer;
            peer.addEntry({"o=x", {{"o", {"x"}}}});
            peer.addEntry({"cn=a, o=x", {{"cn", {"a"}}}});
            peer.on(c.op, [&c, partial](const PeerRequest& r) -> std::optional<PeerReply> {
                // A stall here would end the constructor with 151 before the operation under test
                // could start.
                if (c.op == PeerOp::Search && r.dn == "cn=monitor")
                    return std::nullopt;
                return stalled(partial);
            });
            ASSERT_TRUE(peer.start());
            LdapError err;
            Ldap ldap(err, peer.url("o=x").c_str());
            ASSERT_EQ(0, err.code());
            LdapEntry e(&ldap);
            int code = -1;
            double took = secondsOf([&] { code = c.call(ldap, e); });
            EXPECT_EQ(85, code);
            EXPECT_LT(took, kBound);
        }
    }
}

// A server that keeps sending, a byte every 100 ms, a message that claims
// 4 KiB: each read returns, and the operation still ends at its deadline.
TEST_F(Timeouts, ATricklingAnswerEndsAtTheDeadline) {
    for (PeerOp op : {PeerOp::Bind, PeerOp::Search}) {
        SCOPED_TRACE(op == PeerOp::Bind ? "connecting" : "searching");
        LdapPeer peer;
        peer.on(op, [op](const PeerRequest& r) -> std::optional<PeerReply> {
            if (op == PeerOp::Search && r.dn == "cn=monitor")
                return std::nullopt;
            PeerReply reply;
            // The header gives the length in two bytes, 0x10 0x00, which is 4096. With the 200
            // bytes after it, 204 bytes are sent, about 20 seconds at 100 ms each. A timeout that
            // started again with each byte would therefore run well past kBound. The explicit 4 is
            // needed because the literal contains a zero byte.
            reply.raw = std::string("\x30\x82\x10\x00", 4) + std::string(200, '\x04');
            reply.trickleMs = 100;
            // Keeps the connection open after the last byte. A close would end the wait in another
            // way and prove nothing about the deadline.
            reply.stall = true;
            return reply;
        });
        ASSERT_TRUE(peer.start());
        LdapError err;
        int code = -1;
        double took = secondsOf([&] {
            Ldap ldap(err, peer.url("o=x").c_str());
            LdapEntry e(&ldap);
            // With a trickling bind the constructor has already failed, and its code is the one to
            // judge. With a trickling search it succeeds, and retrieve() has to give the code.
            code = err.code() == 0 ? e.retrieve("cn=a, o=x").code() : err.code();
        });
        EXPECT_EQ(op == PeerOp::Bind ? 151 : 85, code);
        EXPECT_LT(took, kBound);
    }
}

class MaxReply : public ::testing::Test {
protected:
    // The limit is global like the timeout, so TearDown puts the default back for the tests that
    // follow.
    void SetUp() override { ldapSetMaxReply(64 * 1024); }
    void TearDown() override { ldapSetMaxReply(kLdapDefaultMaxReply); }
};

TEST_F(MaxReply, ALargerReplyIsRefusedWith157) {
    LdapPeer peer;
    peer.addEntry({"o=x", {{"o", {"x"}}}});
    // 60 KiB leaves 4 KiB below the limit for the rest of the message, while the 70 KiB of the
    // next entry exceed it with the value alone.
    peer.addEntry({"cn=small, o=x", {{"description", {std::string(60 * 1024, 's')}}}});
    peer.addEntry({"cn=big, o=x", {{"description", {std::string(70 * 1024, 'b')}}}});
    ASSERT_TRUE(peer.start());
    {
        LdapError err;
        Ldap ldap(err, peer.url("o=x").c_str());
        ASSERT_EQ(0, err.code());
        LdapEntry e(&ldap);
        ASSERT_EQ(0, e.retrieve("cn=small, o=x").code());
        char* d = e.getAttribute("description");
        ASSERT_NE(nullptr, d);
        EXPECT_EQ(60u * 1024, std::strlen(d));
        // getAttribute() hands over a copy that the caller has to release with free().
        std::free(d);
        EXPECT_EQ(157, e.retrieve("cn=big, o=x").code());
        // The same object held cn=small a moment ago. A refused reply must leave it empty and not
        // with the earlier entry.
        EXPECT_EQ(0, e.numEntries());
    }
    {
        // the monitor entry is read when connecting
        LdapPeer monitor;
        monitor.addEntry({"cn=monitor", {{"Version", {"Name/5.1 " + std::string(70 * 1024, 'v')}}}});
        ASSERT_TRUE(monitor.start());
        LdapError err;
        Ldap ldap(err, monitor.url("o=x").c_str());
        // The limit already holds while connecting, and its code arrives as 157 and not folded
        // into 151.
        EXPECT_EQ(157, err.code());
        EXPECT_EQ(nullptr, ldap.handle());
    }
}

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
// The check for __has_feature stands in an #if of its own: a preprocessor that lacks it cannot
// parse the call, even behind &&.
#define QV_UNDER_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The macros by which GCC announces its sanitizers. If both branches apply, the second definition
// is identical to the first, which the preprocessor permits.
#define QV_UNDER_SANITIZER 1
#endif

#ifndef QV_UNDER_SANITIZER
// Under an address-space limit that holds the reply but not a copy of its
// value, the read fails with 90 instead of passing for an entry read whole.
// (The sanitizers reserve address space of their own and do not take to a
// fork of a threaded process: plain builds only.)
TEST(MemoryLimit, AValueThatDoesNotFitIsNoSuccess) {
    const size_t big = size_t{96} << 20;
    LdapPeer peer;
    peer.addEntry({"cn=big, o=x", {{"description", {std::string(big, 'b')}}, {"cn", {"big"}}}});
    ASSERT_TRUE(peer.start());
    // The limit applies to a whole process, so it is set in a child. Fork copies the calling
    // thread alone; the peer goes on serving from the parent.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    // The child leaves through _exit on each path, so it runs no destructors or exit handlers
    // inherited from the test program. Its assertions would not reach the parent, so the exit
    // status reports instead: 200 for connecting, 201 for the limit, 202 and 203 for a wrong
    // outcome.
    if (child == 0) {
        LdapError err;
        Ldap ldap(err, peer.url("o=x").c_str());
        if (err.code() != 0)
            _exit(200);
        // The first field of statm is the size of the address space in pages, the quantity that
        // RLIMIT_AS restricts.
        long pages = 0;
        if (FILE* f = std::fopen("/proc/self/statm", "r")) {
            if (std::fscanf(f, "%ld", &pages) != 1)
                pages = 0;
            std::fclose(f);
        }
        // room for the message and a little more, not for a second copy
        rlim_t limit = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + big + big / 2;
        // The limit is the present size plus 96 and 48 MiB. The 96 MiB message fits into these 144
        // MiB, but message and copied value together would need 192. It is set after connecting,
        // so memory used up to then is already counted in.
        rlimit r{limit, limit};
        if (setrlimit(RLIMIT_AS, &r) != 0)
            _exit(201);
        LdapEntry e(&ldap);
        int code = e.retrieve("cn=big, o=x").code();
        if (code == 0) {
            char* d = e.getAttribute("description");
            bool whole = d && std::strlen(d) == big;
            std::free(d);
            _exit(whole ? 0 : 202);  // success must mean the value is there
        }
        // Any other failure becomes 203. A reply limit below 96 MiB, for instance, would give 157
        // and end here.
        _exit(code == 90 ? 90 : 203);
    }
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    // A child killed by a signal, such as an abort after a failed allocation, has no exit status
    // to read.
    ASSERT_TRUE(WIFEXITED(status));
    int code = WEXITSTATUS(status);
    EXPECT_EQ(90, code) << "202: success without the value";
}
#endif

// BER with one-byte lengths, enough for the small messages below.
std::string tlv(char tag, const std::string& content) { return std::string(1, tag) + static_cast<char>(content.size()) + content; }

// A search result entry for `msgid`; `attrs` is the encoded attribute list.
std::string entryMessage(int msgid, const std::string& dn, const std::string& attrs) {
    // The id is written as a one-byte integer, which is right up to 127. It has to repeat the id
    // of the request, or the client would not match the message to its search.
    std::string id = tlv('\x02', std::string(1, static_cast<char>(msgid)));
    return tlv('\x30', id + tlv('\x64', tlv('\x04', dn) + attrs));
}

// From the inside out: the value takes 8 bytes with its header and its set 10, the name 14, the
// attribute 26 and the list 28. All stay within the one-byte lengths of tlv().
std::string goodEntry(int msgid, const std::string& dn) {
    std::string attr = tlv('\x30', tlv('\x04', "userPassword") + tlv('\x31', tlv('\x04', "secret")));
    return entryMessage(msgid, dn, tlv('\x30', attr));
}

// The attribute list claims more bytes than the entry holds: the envelope
// is sound, the entry cannot be decoded.
std::string brokenEntry(int msgid, const std::string& dn) {
    // The outer list announces 6 bytes and has them. The attribute inside announces 0x10, that is
    // 16, but only 4 bytes follow its header.
    return entryMessage(msgid, dn, std::string("\x30\x06\x30\x10\x04\x02\x63\x6e", 8));
}

TEST(UndecodableEntry, GivesAnErrorAndNothingOfTheEntryBefore) {
    for (bool first : {true, false}) {
        SCOPED_TRACE(first ? "the first entry" : "the second entry");
        LdapPeer peer;
        peer.on(PeerOp::Search, [first](const PeerRequest& r) -> std::optional<PeerReply> {
            if (r.dn != "o=x")
                return std::nullopt;
            PeerReply reply;
            // Both entries carry the id of the search that asked, and their order decides whether
            // the broken one is met by retrieve() or by next().
            std::string good = goodEntry(r.msgid, "cn=a,o=x"), broken = brokenEntry(r.msgid, "cn=b,o=x");
            reply.raw = first ? broken + good : good + broken;
            return reply;
        });
        ASSERT_TRUE(peer.start());
        LdapError err;
        Ldap ldap(err, peer.url("o=x").c_str());
        ASSERT_EQ(0, err.code());
        LdapEntry e(&ldap);
        if (first) {
            // The sound entry behind the broken one does not rescue the answer.
            EXPECT_EQ(84, e.retrieve("(objectclass=*)", 2, "o=x").code());
            EXPECT_EQ(0, e.numEntries());
        } else {
            // retrieve() succeeds because it gets no further than the first entry; the second is
            // decoded when next() steps to it.
            ASSERT_EQ(0, e.retrieve("(objectclass=*)", 2, "o=x").code());
            char* pw = e.getAttribute("userPassword");
            EXPECT_STREQ("secret", pw);
            std::free(pw);
            EXPECT_EQ(84, e.next().code());
        }
        // After the error the object must name no entry at all. Had it kept the state of cn=a, a
        // caller could take that password for the one of cn=b.
        EXPECT_EQ(nullptr, e.entryDN());
        EXPECT_EQ(nullptr, e.getAttribute("userPassword"));
    }
}

}  // namespace
