// A small scripted LDAP peer for results a real server cannot be made to give
// on demand (result 9 on bind, client-side codes, referrals, a connection
// dropped mid-search) and for servers that accept what slapd refuses (writes
// to cn=schema).
//
// It listens on a free loopback port, answers each connection on a thread of
// its own, records every request, and by default acts as a tiny directory over
// the entries it holds: binds succeed, searches match base / one-level /
// subtree and the filter (and, or, not, equality, present - objectclass=*
// matches every entry -, substrings, >=, <=
// compared without regard to case), adds, deletes, modifies and renames
// change the held entries. A handler set with on() sees each request of its
// kind first and may answer it instead (return a PeerReply) or leave it to
// the default (return std::nullopt).
//
//   qvtest::LdapPeer peer;
//   peer.on(qvtest::PeerOp::Bind, [](const qvtest::PeerRequest& r) -> std::optional<qvtest::PeerReply> {
//       qvtest::PeerReply reply; reply.resultCode = 9; return reply; });
//   peer.addEntry({"cn=monitor", {{"Version", {"Name/5.1 B2002"}}}});
//   ASSERT_TRUE(peer.start());
//   ... connect to peer.url("o=QuorvaneRoot") ...
//   peer.requests()  -> what the client sent, in order
//
// Extending it (for instance a cn=schema entry that records modifications):
// add the entry with addEntry, read modifications back with requests() or
// entry(), or add a handler; new request kinds get a PeerOp value, a decode
// case in LdapPeer.cpp and a default in applyDefault.
#ifndef QV_TESTS_SUPPORT_LDAPPEER_H
#define QV_TESTS_SUPPORT_LDAPPEER_H

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace qvtest {

enum class PeerOp { Bind, Search, Modify, Add, Delete, ModDN, Compare, Extended, Unbind, Abandon, Other };

// Attribute name -> values, in order.
using PeerAttrs = std::vector<std::pair<std::string, std::vector<std::string>>>;

struct PeerFilter;  // a decoded search filter, internal

struct PeerEntry {
    std::string dn;
    PeerAttrs attrs;
    // Values of `name` (compared without regard to case); null when absent.
    const std::vector<std::string>* values(const std::string& name) const;
};

struct PeerMod {
    int op = 0;  // 0 add, 1 delete, 2 replace
    std::string type;
    std::vector<std::string> values;
};

struct PeerRequest {
    PeerOp op = PeerOp::Other;
    int msgid = 0;
    int connection = 0;  // 1 for the first connection accepted, and so on
    std::string dn;      // bind name, search base, target of add/modify/delete/moddn
    // bind
    int version = 0;
    std::string password;  // simple bind credentials
    // search
    int scope = 0;
    int sizeLimit = 0;
    std::string filter;  // in RFC 4515 text form, values escaped
    std::vector<std::string> attrs;
    // modify / add (add: op 0 per attribute)
    std::vector<PeerMod> mods;
    // moddn
    std::string newRDN;
    bool deleteOldRDN = false;
    std::string newSuperior;
};

struct PeerReply {
    int resultCode = 0;
    std::string matchedDN;
    std::string message;
    std::vector<std::string> referrals;         // sent with the result (code 10)
    std::vector<PeerEntry> entries;             // searches: entries before the result
    std::vector<std::string> searchReferences;  // searches: continuation references
    bool drop = false;                          // close the connection instead of answering
    bool dropAfterEntries = false;              // searches: send the entries, then close
    // Response controls sent with the result: OID and the value's BER bytes
    // (for instance a paged-results cookie, pagedResultsValue()).
    std::vector<std::pair<std::string, std::string>> controls;
    std::string raw;                            // bytes sent as they are, before the rest of the answer
    bool stall = false;                         // after `raw`, send nothing and keep the connection open
    int trickleMs = 0;                          // > 0: `raw` goes out one byte at a time, this far apart
};

// The value of a paged-results control (RFC 2696): size and cookie.
std::string pagedResultsValue(int size, const std::string& cookie);

class LdapPeer {
public:
    using Handler = std::function<std::optional<PeerReply>(const PeerRequest&)>;

    LdapPeer();
    ~LdapPeer();
    LdapPeer(const LdapPeer&) = delete;
    LdapPeer& operator=(const LdapPeer&) = delete;

    bool start();
    void stop();
    int port() const { return port_; }
    std::string url() const;                       // ldap://127.0.0.1:PORT
    std::string url(const std::string& dn) const;  // ... "/" dn

    void on(PeerOp op, Handler handler);
    void addEntry(PeerEntry entry);
    std::optional<PeerEntry> entry(const std::string& dn) const;
    std::vector<PeerEntry> entries() const;
    std::vector<PeerRequest> requests() const;
    std::vector<PeerRequest> requests(PeerOp op) const;
    void clearRequests();

    // DNs compared as the peer compares them: lower case, no blanks after
    // commas.
    static std::string normalizeDN(const std::string& dn);

private:
    void acceptLoop();
    void serve(int fd, int connection);
    PeerReply applyDefault(const PeerRequest& request, const PeerFilter& filter);

    mutable std::mutex mutex_;
    std::map<PeerOp, Handler> handlers_;
    std::vector<PeerEntry> entries_;
    std::vector<PeerRequest> requests_;
    std::vector<int> clients_;
    std::vector<std::thread> threads_;
    std::thread acceptor_;
    int listenFd_ = -1;
    int port_ = 0;
    std::atomic<bool> running_{false};
    int connections_ = 0;
};

}  // namespace qvtest

#endif
