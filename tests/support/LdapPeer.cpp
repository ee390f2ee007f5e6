/*
 * Runs a small LDAP server on a loopback port, whose answers a test can script. One thread accepts
 * connections and starts a thread for each, which reads a BER message, decodes it into a request,
 * records it and sends an answer. A handler registered for the operation is asked first; without
 * one, or when it returns nothing, the answer comes from the entries held in memory, which add,
 * modify, delete and rename requests change. Connection threads, the accept thread and the test
 * share the entries, handlers, request log and client descriptors under one mutex. start() must
 * succeed before the URL is usable, and stop() wakes the threads and waits for them.
 */
#include "tests/support/LdapPeer.h"

#include <lber.h>
#include <ldap.h>

#include <algorithm>
#include <chrono>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

namespace qvtest {

namespace {

std::string lower(std::string s) {
    // std::tolower() is undefined for negative values other than EOF, so bytes above 127 must pass
    // through unsigned char where char is signed.
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool sameText(const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()) == 0; }

// A berval that was never filled has a null pointer, as the credentials of a bind that is not
// simple, and becomes an empty string.
std::string str(const berval& bv) { return bv.bv_val ? std::string(bv.bv_val, bv.bv_len) : std::string(); }

// Writes the bytes that have a meaning in a filter string as a backslash and two hex digits: "a*b"
// becomes "a\2ab", since '*' is 0x2a, and a zero byte becomes "\00".
std::string escapeValue(const std::string& v) {
    static const char hex[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : v) {
        if (c == '*' || c == '(' || c == ')' || c == '\\' || c == 0) {
            out += '\\';
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

}  // namespace

// One node of a decoded search filter. kind selects which fields count: kids for & | and !, attr
// with value for the comparisons, attr with initial, any and final for substrings. It stands
// outside the unnamed namespaces because LdapPeer::applyDefault() takes one as a parameter.
struct PeerFilter {
    char kind = '?';  // & | ! = ~ > < p(resent) s(ubstrings) x(tensible)
    std::string attr, value;
    std::string initial, final;
    std::vector<std::string> any;
    std::vector<PeerFilter> kids;
    // Rebuilds the string form recursively, so that a test can compare the filter as text. Kinds
    // without a text form here, the extensible match among them, give "(?)".
    std::string text() const {
        switch (kind) {
        case '&':
        case '|': {
            std::string s = std::string("(") + kind;
            for (const PeerFilter& k : kids)
                s += k.text();
            return s + ")";
        }
        case '!':
            return "(!" + (kids.empty() ? std::string() : kids[0].text()) + ")";
        case '=':
            return "(" + attr + "=" + escapeValue(value) + ")";
        case '~':
            return "(" + attr + "~=" + escapeValue(value) + ")";
        case '>':
            return "(" + attr + ">=" + escapeValue(value) + ")";
        case '<':
            return "(" + attr + "<=" + escapeValue(value) + ")";
        case 'p':
            return "(" + attr + "=*)";
        // The star after initial is written even when initial is empty. With initial "ab", any
        // {"c"} and no final, the result is "(attr=ab*c*)".
        case 's': {
            std::string s = "(" + attr + "=" + escapeValue(initial) + "*";
            for (const std::string& a : any)
                s += escapeValue(a) + "*";
            return s + escapeValue(final) + ")";
        }
        default:
            return "(?)";
        }
    }
    // Results are plain true or false: a type the entry lacks makes a comparison false, and a
    // negation around it therefore true. An extensible match is false for any entry.
    bool matches(const PeerEntry& e) const {
        switch (kind) {
        case '&':
            // With no kids, all_of() yields true and the any_of() below yields false, so an empty
            // & matches every entry and an empty | matches none.
            return std::all_of(kids.begin(), kids.end(), [&](const PeerFilter& k) { return k.matches(e); });
        case '|':
            return std::any_of(kids.begin(), kids.end(), [&](const PeerFilter& k) { return k.matches(e); });
        case '!':
            return !kids.empty() && !kids[0].matches(e);
        case 'p':
            // every entry has an object class, also one held without it
            return sameText(attr, "objectclass") || e.values(attr) != nullptr;
        default:
            break;
        }
        const std::vector<std::string>* vals = e.values(attr);
        if (!vals)
            return false;
        // One matching value is enough. The operators for order compare lower-cased text byte by
        // byte, not numbers, so "10" sorts before "9".
        for (const std::string& v : *vals) {
            std::string lv = lower(v);
            switch (kind) {
            case '=':
            case '~':
                if (sameText(v, value))
                    return true;
                break;
            case '>':
                if (lv >= lower(value))
                    return true;
                break;
            case '<':
                if (lv <= lower(value))
                    return true;
                break;
            case 's': {
                std::string li = lower(initial), lf = lower(final);
                if (lv.compare(0, li.size(), li) != 0)
                    break;
                // pos is the end of the text used so far; each middle piece is searched from
                // there, so pieces must occur in order and cannot overlap.
                size_t pos = li.size();
                bool ok = true;
                for (const std::string& a : any) {
                    size_t at = lv.find(lower(a), pos);
                    if (at == std::string::npos) {
                        ok = false;
                        break;
                    }
                    pos = at + a.size();
                }
                // The length check keeps final from reusing matched text and the subtraction from
                // wrapping. For "ab*ba" against "aba", pos is 2 and final has 2 bytes, but the
                // value has 3, so it does not match.
                if (ok && lv.size() >= pos + lf.size() && lv.compare(lv.size() - lf.size(), lf.size(), lf) == 0)
                    return true;
                break;
            }
            default:
                break;
            }
        }
        return false;
    }
};

namespace {

// Reads exactly one filter from the reader into f and calls itself for nested ones. The reader is
// left just behind the filter, which the caller relies on to read the next sibling or the
// attribute list. False means a bad encoding or too deep nesting.
bool decodeFilter(BerElement* ber, PeerFilter& f, int depth = 0) {
    // Bounds the recursion, and with it the stack a request can use: depths 0 to 50 are decoded,
    // depth 51 fails the whole request.
    if (depth > 50)
        return false;
    ber_len_t len = 0;
    ber_tag_t tag = ber_peek_tag(ber, &len);
    berval a{0, nullptr}, v{0, nullptr};
    switch (tag) {
    case 0xa0:
    case 0xa1: {
        f.kind = tag == 0xa0 ? '&' : '|';
        char* last = nullptr;
        // ber_first_element() enters the set and stores its end in last. Growing a kid's own kids
        // does not move f.kids, so the reference passed down stays valid.
        for (ber_tag_t t = ber_first_element(ber, &len, &last); t != LBER_DEFAULT;
             t = ber_next_element(ber, &len, last)) {
            f.kids.emplace_back();
            if (!decodeFilter(ber, f.kids.back(), depth + 1))
                return false;
        }
        return true;
    }
    case 0xa2:
        f.kind = '!';
        // Only the tag and length of the negation are skipped, which leaves the reader at the one
        // filter inside it.
        if (ber_skip_tag(ber, &len) == LBER_DEFAULT)
            return false;
        f.kids.emplace_back();
        return decodeFilter(ber, f.kids.back(), depth + 1);
    case 0xa3:
    case 0xa5:
    case 0xa6:
    case 0xa8:
        f.kind = tag == 0xa3 ? '=' : tag == 0xa5 ? '>' : tag == 0xa6 ? '<' : '~';
        // "m" yields pointers into the BER buffer instead of allocated copies, so nothing has to
        // be freed, but the text must be copied while that buffer lives.
        if (ber_scanf(ber, "{mm}", &a, &v) == LBER_ERROR)
            return false;
        f.attr = str(a);
        f.value = str(v);
        return true;
    case 0x87:
        f.kind = 'p';
        // A presence test is a bare string holding the type, with no sequence around it to enter.
        if (ber_scanf(ber, "m", &a) == LBER_ERROR)
            return false;
        f.attr = str(a);
        return true;
    case 0xa4: {
        f.kind = 's';
        // Enters the filter and takes the type; the loop then walks the sequence of pieces, whose
        // tags tell the initial and final piece from the middle ones. Middle pieces keep their
        // order, which matches() depends on.
        if (ber_scanf(ber, "{m", &a) == LBER_ERROR)
            return false;
        f.attr = str(a);
        char* last = nullptr;
        for (ber_tag_t t = ber_first_element(ber, &len, &last); t != LBER_DEFAULT;
             t = ber_next_element(ber, &len, last)) {
            if (ber_scanf(ber, "m", &v) == LBER_ERROR)
                return false;
            if (t == 0x80)
                f.initial = str(v);
            else if (t == 0x82)
                f.final = str(v);
            else
                f.any.push_back(str(v));
        }
        return true;
    }
    default:
        f.kind = 'x';
        // Skips the unknown element whole, so the attribute list behind the filter can still be
        // read and the request is answered.
        return ber_scanf(ber, "x") != LBER_ERROR;
    }
}

// Values of a SET OF / SEQUENCE OF strings.
bool decodeStrings(BerElement* ber, std::vector<std::string>& out) {
    // An empty set ends the loop at once and counts as success, as in a modify request that
    // deletes a whole type. Values are appended to out.
    ber_len_t len = 0;
    char* last = nullptr;
    for (ber_tag_t t = ber_first_element(ber, &len, &last); t != LBER_DEFAULT; t = ber_next_element(ber, &len, last)) {
        berval v{0, nullptr};
        if (ber_scanf(ber, "m", &v) == LBER_ERROR)
            return false;
        out.push_back(str(v));
    }
    return true;
}

// SEQUENCE OF SEQUENCE { type, SET OF value } (add) or of
// SEQUENCE { op, SEQUENCE { type, SET OF value } } (modify).
bool decodeAttrs(BerElement* ber, std::vector<PeerMod>& mods, bool withOp) {
    ber_len_t len = 0;
    char* last = nullptr;
    // No closing braces are read: the value set is the last part of each element, so once
    // decodeStrings() is through it the reader already stands at the next one.
    for (ber_tag_t t = ber_first_element(ber, &len, &last); t != LBER_DEFAULT; t = ber_next_element(ber, &len, last)) {
        PeerMod m;
        berval type{0, nullptr};
        // Stays 0 for an add request, which carries no operation; that is also the value of
        // LDAP_MOD_ADD.
        ber_int_t op = 0;
        if (withOp) {
            if (ber_scanf(ber, "{e{m", &op, &type) == LBER_ERROR)
                return false;
        } else if (ber_scanf(ber, "{m", &type) == LBER_ERROR) {
            return false;
        }
        m.op = op;
        m.type = str(type);
        if (!decodeStrings(ber, m.values))
            return false;
        mods.push_back(m);
    }
    return true;
}

// Loops because a socket read may return fewer bytes than asked. End of stream counts as failure,
// even after part of the data has arrived.
bool readAll(int fd, unsigned char* p, size_t n) {
    while (n) {
        ssize_t r = read(fd, p, n);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return false;
        p += r;
        n -= static_cast<size_t>(r);
    }
    return true;
}

// One whole LDAPMessage off the socket.
bool readMessage(int fd, std::vector<unsigned char>& msg) {
    // The tag and the first length byte. Both stay in msg, along with any further length bytes,
    // because the decoder expects the complete element.
    unsigned char head[2];
    if (!readAll(fd, head, 2))
        return false;
    msg.assign(head, head + 2);
    size_t len = head[1];
    if (head[1] & 0x80) {
        // In the long form the low seven bits say how many length bytes follow, highest first:
        // 0x82 0x01 0x2c gives n = 2 and len = 1 * 256 + 44 = 300.
        size_t n = head[1] & 0x7f;
        // Zero would be the indefinite form, which LDAP does not allow; more than four would
        // overrun b.
        if (n == 0 || n > 4)
            return false;
        unsigned char b[4];
        if (!readAll(fd, b, n))
            return false;
        msg.insert(msg.end(), b, b + n);
        len = 0;
        for (size_t i = 0; i < n; ++i)
            len = (len << 8) | b[i];
    }
    // Checked before the buffer grows, so a length field alone cannot demand more than 64 MiB.
    if (len > (64u << 20))
        return false;
    size_t at = msg.size();
    msg.resize(at + len);
    return readAll(fd, msg.data() + at, len);
}

bool sendBytes(int fd, const char* p, size_t n) {
    bool ok = true;
    while (n && ok) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error return; otherwise
        // SIGPIPE could end the whole test process.
        ssize_t w = send(fd, p, n, MSG_NOSIGNAL);
        if (w < 0 && errno == EINTR)
            continue;
        ok = w > 0;
        if (ok) {
            p += w;
            n -= static_cast<size_t>(w);
        }
    }
    return ok;
}

// Reads and drops whatever comes until the client closes or the peer stops.
void holdOpen(int fd) {
    char buf[4096];
    for (;;) {
        ssize_t r = recv(fd, buf, sizeof buf, 0);
        // stop() shuts the socket down, which makes recv() return 0 and so ends this wait.
        if (r > 0 || (r < 0 && errno == EINTR))
            continue;
        return;
    }
}

// Takes over ber and frees it on success and failure alike, so callers must not touch it
// afterwards. ber_flatten() makes a copy, which is why the bytes can still be sent after
// ber_free().
bool sendBer(int fd, BerElement* ber) {
    berval* bv = nullptr;
    bool ok = ber_flatten(ber, &bv) == 0;
    ber_free(ber, 1);
    if (!ok)
        return false;
    ok = sendBytes(fd, bv->bv_val, bv->bv_len);
    ber_bvfree(bv);
    return ok;
}

// Builds the null-terminated pointer array that the "v" format expects. The pointers lead into the
// strings of v, so v must outlive the array and stay unchanged.
std::vector<char*> cstrings(const std::vector<std::string>& v) {
    std::vector<char*> out;
    for (const std::string& s : v)
        out.push_back(const_cast<char*>(s.c_str()));
    out.push_back(nullptr);
    return out;
}

bool sendEntry(int fd, int msgid, const PeerEntry& e) {
    BerElement* ber = ber_alloc_t(LBER_USE_DER);
    if (!ber)
        return false;
    // the DN as its bytes: a zero byte in it goes out as it is
    berval dn{e.dn.size(), const_cast<char*>(e.dn.data())};
    // "t" sets the tag of the brace that follows it, marking it as a search entry. The three
    // braces opened here and not closed are the message, the entry and its attribute list.
    int rc = ber_printf(ber, "{it{O{", msgid, static_cast<ber_tag_t>(LDAP_RES_SEARCH_ENTRY), &dn);
    for (const auto& a : e.attrs) {
        std::vector<char*> vals = cstrings(a.second);
        if (rc != -1)
            rc = ber_printf(ber, "{s[v]}", a.first.c_str(), vals.data());
    }
    if (rc != -1)
        rc = ber_printf(ber, "}}}");
    if (rc == -1) {
        // Freed here because sendBer(), which frees it otherwise, is not reached.
        ber_free(ber, 1);
        return false;
    }
    return sendBer(fd, ber);
}

bool sendReference(int fd, int msgid, const std::vector<std::string>& refs) {
    BerElement* ber = ber_alloc_t(LBER_USE_DER);
    std::vector<char*> r = cstrings(refs);
    if (!ber || ber_printf(ber, "{it{v}}", msgid, static_cast<ber_tag_t>(LDAP_RES_SEARCH_REFERENCE), r.data()) == -1) {
        if (ber)
            ber_free(ber, 1);
        return false;
    }
    return sendBer(fd, ber);
}

// Encodes the final response in the order LDAP fixes: code, matched DN and message, then optional
// referrals inside the response, then controls after it but still inside the message. Once a step
// fails, rc stays -1 and the later ones are skipped.
bool sendResult(int fd, int msgid, ber_tag_t tag, const PeerReply& reply) {
    BerElement* ber = ber_alloc_t(LBER_USE_DER);
    if (!ber)
        return false;
    int rc = ber_printf(ber, "{it{ess", msgid, tag, reply.resultCode, reply.matchedDN.c_str(), reply.message.c_str());
    if (rc != -1 && !reply.referrals.empty()) {
        std::vector<char*> r = cstrings(reply.referrals);
        rc = ber_printf(ber, "t{v}", static_cast<ber_tag_t>(LDAP_TAG_REFERRAL), r.data());
    }
    if (rc != -1)
        rc = ber_printf(ber, "}");
    if (rc != -1 && !reply.controls.empty()) {
        rc = ber_printf(ber, "t{", static_cast<ber_tag_t>(LDAP_TAG_CONTROLS));
        // Each control is sent as its type and value without a criticality field, which by the
        // standard means not critical.
        for (const auto& c : reply.controls) {
            berval value{c.second.size(), const_cast<char*>(c.second.data())};
            if (rc != -1)
                rc = ber_printf(ber, "{sO}", c.first.c_str(), &value);
        }
        if (rc != -1)
            rc = ber_printf(ber, "}");
    }
    if (rc != -1)
        rc = ber_printf(ber, "}");
    if (rc == -1) {
        ber_free(ber, 1);
        return false;
    }
    return sendBer(fd, ber);
}

// Works on normalized DNs as text: it strips the base and looks at what remains in front of it.
bool inScope(const std::string& dn, const std::string& base, int scope) {
    std::string d = LdapPeer::normalizeDN(dn), b = LdapPeer::normalizeDN(base);
    if (scope == 0)
        return d == b;
    std::string parent;
    if (b.empty()) {
        parent = d;
    } else {
        // The comma test makes the match end at an RDN boundary: "cn=a,xdc=c" ends in "dc=c", but
        // the byte before that is 'x', so it is not below that base.
        if (d.size() <= b.size() + 1 || d.compare(d.size() - b.size(), b.size(), b) != 0 ||
            d[d.size() - b.size() - 1] != ',')
            return false;
        parent = d.substr(0, d.size() - b.size() - 1);
    }
    // One level means that a single RDN is left. For "cn=a,ou=b,dc=c" under "dc=c" the rest is
    // "cn=a,ou=b", whose comma shows it lies deeper.
    if (scope == 1)
        return parent.find(',') == std::string::npos;
    return true;
}

// The pointer leads into e.attrs and is invalid once an attribute is added or removed there;
// applyDefault() fetches it anew after a push_back().
std::vector<std::string>* valuesOf(PeerEntry& e, const std::string& name) {
    for (auto& a : e.attrs)
        if (sameText(a.first, name))
            return &a.second;
    return nullptr;
}

}  // namespace

// Null means that the type is absent. A type held with an empty list still gives a pointer, and so
// counts as present in a filter.
const std::vector<std::string>* PeerEntry::values(const std::string& name) const {
    for (const auto& a : attrs)
        if (sameText(a.first, name))
            return &a.second;
    return nullptr;
}

// Makes a key for comparing DNs, while entries keep their own spelling. "CN=A,  DC=B" becomes
// "cn=a,dc=b"; spaces elsewhere are kept.
std::string LdapPeer::normalizeDN(const std::string& dn) {
    std::string out;
    for (size_t i = 0; i < dn.size(); ++i) {
        out += static_cast<char>(std::tolower(static_cast<unsigned char>(dn[i])));
        if (dn[i] == ',')
            while (i + 1 < dn.size() && dn[i + 1] == ' ')
                ++i;
    }
    return out;
}

LdapPeer::LdapPeer() = default;

// Destroying a std::thread that is still joinable ends the program, so the threads are joined
// first.
LdapPeer::~LdapPeer() { stop(); }

// The port is known only after start() has succeeded.
std::string LdapPeer::url() const { return "ldap://127.0.0.1:" + std::to_string(port_); }
std::string LdapPeer::url(const std::string& dn) const { return url() + "/" + dn; }

// Replaces an earlier handler for the same operation. A request that has already fetched its
// handler still uses the old one.
void LdapPeer::on(PeerOp op, Handler handler) {
    std::lock_guard<std::mutex> lock(mutex_);
    handlers_[op] = std::move(handler);
}

// Does not check for duplicates; of two entries with the same DN, lookups by DN find the one added
// first.
void LdapPeer::addEntry(PeerEntry entry) {
    std::lock_guard<std::mutex> lock(mutex_);
    entries_.push_back(std::move(entry));
}

// Returns a copy, so the caller can read it without the lock while connection threads go on
// changing the entries.
std::optional<PeerEntry> LdapPeer::entry(const std::string& dn) const {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const PeerEntry& e : entries_)
        if (normalizeDN(e.dn) == normalizeDN(dn))
            return e;
    return std::nullopt;
}

std::vector<PeerEntry> LdapPeer::entries() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return entries_;
}

std::vector<PeerRequest> LdapPeer::requests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

std::vector<PeerRequest> LdapPeer::requests(PeerOp op) const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<PeerRequest> out;
    for (const PeerRequest& r : requests_)
        if (r.op == op)
            out.push_back(r);
    return out;
}

void LdapPeer::clearRequests() {
    std::lock_guard<std::mutex> lock(mutex_);
    requests_.clear();
}

// Returns true without doing anything when already running. After a failure the socket is closed
// again and a new attempt is possible.
bool LdapPeer::start() {
    if (running_)
        return true;
    listenFd_ = socket(AF_INET, SOCK_STREAM, 0);
    if (listenFd_ < 0)
        return false;
    int one = 1;
    setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    // The port stays 0, so the system picks a free one and getsockname() reports it below;
    // parallel test runs do not collide.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (bind(listenFd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(listenFd_, 16) != 0 ||
        getsockname(listenFd_, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        close(listenFd_);
        listenFd_ = -1;
        return false;
    }
    port_ = ntohs(a.sin_port);
    // Set before the thread starts, because acceptLoop() tests it first and would otherwise return
    // at once. Clients can connect even before that thread runs, as the socket is already
    // listening.
    running_ = true;
    acceptor_ = std::thread([this] { acceptLoop(); });
    return true;
}

void LdapPeer::stop() {
    // The exchange lets just one caller do the teardown; further calls return immediately.
    if (!running_.exchange(false))
        return;
    // Wakes the thread blocked in accept(). The descriptor is closed only after the join, so its
    // number cannot be reused while that thread still uses it.
    shutdown(listenFd_, SHUT_RDWR);
    if (acceptor_.joinable())
        acceptor_.join();
    close(listenFd_);
    listenFd_ = -1;
    std::vector<std::thread> threads;
    {
        // With the accept thread gone no client can be added any more. The shutdowns wake threads
        // waiting in a read or in holdOpen().
        std::lock_guard<std::mutex> lock(mutex_);
        for (int fd : clients_)
            shutdown(fd, SHUT_RDWR);
        // Moved out so that the joins run without the mutex: a connection thread needs it to
        // finish, and joining under the lock would deadlock.
        threads.swap(threads_);
    }
    for (std::thread& t : threads)
        t.join();
}

void LdapPeer::acceptLoop() {
    while (running_) {
        int fd = accept(listenFd_, nullptr, nullptr);
        if (fd < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        std::lock_guard<std::mutex> lock(mutex_);
        // A connection accepted after stop() has begun is closed without being served.
        if (!running_) {
            close(fd);
            return;
        }
        // entries and results are small separate writes: no Nagle delay
        int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        // Listed before its thread exists, so that serve() finds the descriptor to remove when it
        // ends.
        clients_.push_back(fd);
        int n = ++connections_;
        threads_.emplace_back([this, fd, n] { serve(fd, n); });
    }
}

// Handles one connection, one request at a time, until the client closes, a request cannot be
// decoded, a send fails or the reply asks for an end. Every exit from the loop leads to the
// cleanup at the bottom.
void LdapPeer::serve(int fd, int connection) {
    std::vector<unsigned char> msg;
    while (readMessage(fd, msg)) {
        berval bv{msg.size(), reinterpret_cast<char*>(msg.data())};
        BerElement* ber = ber_init(&bv);
        if (!ber)
            break;
        PeerRequest r;
        PeerFilter filter;
        r.connection = connection;
        ber_int_t msgid = 0;
        ber_len_t len = 0;
        // Enters the message and reads its id; the tag that comes next identifies the operation.
        bool ok = ber_scanf(ber, "{i", &msgid) != LBER_ERROR;
        r.msgid = msgid;
        ber_tag_t tag = ok ? ber_peek_tag(ber, &len) : LBER_DEFAULT;
        berval dn{0, nullptr}, cred{0, nullptr}, rdn{0, nullptr};
        ber_int_t version = 0, scope = 0, deref = 0, size = 0, time = 0, del = 0;
        // ber_scanf() writes a boolean through a ber_int_t pointer, so a bool would be too small
        // here.
        ber_int_t typesOnly = 0;
        ber_tag_t resTag = 0;
        switch (tag) {
        case LDAP_REQ_BIND:
            r.op = PeerOp::Bind;
            resTag = LDAP_RES_BIND;
            ok = ber_scanf(ber, "{im", &version, &dn) != LBER_ERROR;
            // Other bind methods are not decoded; such a request goes on with an empty password.
            if (ok && ber_peek_tag(ber, &len) == LDAP_AUTH_SIMPLE)
                ok = ber_scanf(ber, "m", &cred) != LBER_ERROR;
            r.version = version;
            r.password = str(cred);
            break;
        case LDAP_REQ_UNBIND:
            r.op = PeerOp::Unbind;
            break;
        case LDAP_REQ_SEARCH: {
            r.op = PeerOp::Search;
            resTag = LDAP_RES_SEARCH_RESULT;
            ok = ber_scanf(ber, "{meeiib", &dn, &scope, &deref, &size, &time, &typesOnly) != LBER_ERROR;
            // The reader only moves forward, so the filter has to be consumed before the attribute
            // list.
            ok = ok && decodeFilter(ber, filter);
            r.filter = filter.text();
            ok = ok && decodeStrings(ber, r.attrs);
            r.scope = scope;
            r.sizeLimit = size;
            break;
        }
        case LDAP_REQ_MODIFY:
            r.op = PeerOp::Modify;
            resTag = LDAP_RES_MODIFY;
            ok = ber_scanf(ber, "{m", &dn) != LBER_ERROR && decodeAttrs(ber, r.mods, true);
            break;
        case LDAP_REQ_ADD:
            r.op = PeerOp::Add;
            resTag = LDAP_RES_ADD;
            ok = ber_scanf(ber, "{m", &dn) != LBER_ERROR && decodeAttrs(ber, r.mods, false);
            break;
        case LDAP_REQ_DELETE:
            r.op = PeerOp::Delete;
            resTag = LDAP_RES_DELETE;
            ok = ber_scanf(ber, "m", &dn) != LBER_ERROR;
            break;
        case LDAP_REQ_MODDN: {
            r.op = PeerOp::ModDN;
            resTag = LDAP_RES_MODDN;
            ok = ber_scanf(ber, "{mmb", &dn, &rdn, &del) != LBER_ERROR;
            r.newRDN = str(rdn);
            r.deleteOldRDN = del != 0;
            berval sup{0, nullptr};
            // The new superior is optional and recognized by its tag. Left empty, it makes
            // applyDefault() keep the parent.
            if (ok && ber_peek_tag(ber, &len) == LDAP_TAG_NEWSUPERIOR && ber_scanf(ber, "m", &sup) != LBER_ERROR)
                r.newSuperior = str(sup);
            break;
        }
        case LDAP_REQ_COMPARE:
            r.op = PeerOp::Compare;
            resTag = LDAP_RES_COMPARE;
            ok = ber_scanf(ber, "{m", &dn) != LBER_ERROR;
            break;
        case LDAP_REQ_EXTENDED:
            r.op = PeerOp::Extended;
            resTag = LDAP_RES_EXTENDED;
            break;
        case LDAP_REQ_ABANDON:
            r.op = PeerOp::Abandon;
            break;
        default:
            r.op = PeerOp::Other;
            break;
        }
        // The bervals point into the BER buffer, so the DN must be copied before ber_free().
        r.dn = str(dn);
        ber_free(ber, 1);
        // A request that cannot be decoded closes the connection without an answer and does not
        // appear in requests().
        if (!ok)
            break;

        // Copied under the lock but called without it, so a handler can itself call addEntry() or
        // requests() without a deadlock.
        Handler handler;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Recorded before the answer is sent, so a client that has its result can count on
            // finding the request in the log.
            requests_.push_back(r);
            auto h = handlers_.find(r.op);
            if (h != handlers_.end())
                handler = h->second;
        }
        // Neither unbind nor abandon has a response in LDAP. Both are recorded, but a handler
        // registered for them is not called.
        if (r.op == PeerOp::Unbind)
            break;
        if (r.op == PeerOp::Abandon)
            continue;
        std::optional<PeerReply> reply;
        if (handler)
            reply = handler(r);
        // A handler that returns a reply replaces the default completely: the stored entries are
        // then not searched or changed.
        if (!reply)
            reply = applyDefault(r, filter);
        if (reply->drop)
            break;
        bool rawSent = true;
        // Sends the raw bytes singly with a pause after each: 10 bytes at 50 ms take about half a
        // second. Testing running_ lets stop() wait for one pause at most. The normal answer still
        // follows, unless the reply stalls.
        for (size_t at = 0; rawSent && reply->trickleMs > 0 && at < reply->raw.size() && running_; ++at) {
            rawSent = sendBytes(fd, &reply->raw[at], 1);
            std::this_thread::sleep_for(std::chrono::milliseconds(reply->trickleMs));
        }
        if (reply->trickleMs <= 0 && !reply->raw.empty())
            rawSent = sendBytes(fd, reply->raw.data(), reply->raw.size());
        if (!rawSent)
            break;
        // No result is sent; the client is left waiting on an open connection.
        if (reply->stall) {
            holdOpen(fd);
            break;
        }
        bool sent = true;
        if (r.op == PeerOp::Search) {
            // Entries and references must precede the result, which tells the client that the
            // search is over. With dropAfterEntries the connection closes without that result.
            for (const PeerEntry& e : reply->entries)
                sent = sent && sendEntry(fd, r.msgid, e);
            if (sent && !reply->searchReferences.empty())
                sent = sendReference(fd, r.msgid, reply->searchReferences);
            if (reply->dropAfterEntries)
                break;
        }
        if (!sent || !sendResult(fd, r.msgid, resTag, *reply))
            break;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Removed before the close: a closed descriptor number can be reused at once, and stop()
        // might then shut down an unrelated socket.
        clients_.erase(std::remove(clients_.begin(), clients_.end(), fd), clients_.end());
    }
    close(fd);
}

// Answers from the stored entries. The mutex is held throughout, so an operation is seen by other
// threads either whole or not at all, and the caller must not hold it already.
PeerReply LdapPeer::applyDefault(const PeerRequest& r, const PeerFilter& filter) {
    PeerReply reply;
    std::lock_guard<std::mutex> lock(mutex_);
    auto find = [this](const std::string& dn) {
        return std::find_if(entries_.begin(), entries_.end(),
                            [&](const PeerEntry& e) { return normalizeDN(e.dn) == normalizeDN(dn); });
    };
    switch (r.op) {
    case PeerOp::Search: {
        // An empty base is the root and needs no entry of its own.
        if (!r.dn.empty() && find(r.dn) == entries_.end()) {
            reply.resultCode = LDAP_NO_SUCH_OBJECT;
            break;
        }
        // Entries are returned whole: the requested attributes and the size limit are recorded in
        // the request but do not narrow this answer.
        for (const PeerEntry& e : entries_)
            if (inScope(e.dn, r.dn, r.scope) && filter.matches(e))
                reply.entries.push_back(e);
        break;
    }
    case PeerOp::Modify: {
        auto e = find(r.dn);
        if (e == entries_.end()) {
            reply.resultCode = LDAP_NO_SUCH_OBJECT;
            break;
        }
        // Changes apply in order, each seeing the result of the ones before. With {a}, deleting
        // "a" and then adding "b" leaves {b}. Deleting a type or value that is absent still
        // succeeds.
        for (const PeerMod& m : r.mods) {
            std::vector<std::string>* vals = valuesOf(*e, m.type);
            if (m.op == LDAP_MOD_ADD) {
                if (!vals) {
                    e->attrs.push_back({m.type, {}});
                    vals = &e->attrs.back().second;
                }
                vals->insert(vals->end(), m.values.begin(), m.values.end());
            } else if (m.op == LDAP_MOD_REPLACE || (m.op == LDAP_MOD_DELETE && m.values.empty())) {
                // Only emptied, not removed, so a later change in the same request can fill the
                // list again in its old place.
                if (vals)
                    vals->clear();
                if (m.op == LDAP_MOD_REPLACE && !m.values.empty()) {
                    if (!vals) {
                        e->attrs.push_back({m.type, {}});
                        vals = &e->attrs.back().second;
                    }
                    *vals = m.values;
                }
            } else if (vals) {
                for (const std::string& v : m.values)
                    vals->erase(std::remove_if(vals->begin(), vals->end(),
                                               [&](const std::string& x) { return sameText(x, v); }),
                                vals->end());
            }
        }
        // Drops types left without values; otherwise values() would still find them and a presence
        // filter would match.
        e->attrs.erase(
            std::remove_if(e->attrs.begin(), e->attrs.end(),
                           [](const std::pair<std::string, std::vector<std::string>>& a) { return a.second.empty(); }),
            e->attrs.end());
        break;
    }
    case PeerOp::Add: {
        if (find(r.dn) != entries_.end()) {
            reply.resultCode = LDAP_ALREADY_EXISTS;
            break;
        }
        // The attributes arrive as one PeerMod per type, with its op unused here.
        PeerEntry e{r.dn, {}};
        for (const PeerMod& m : r.mods)
            e.attrs.push_back({m.type, m.values});
        entries_.push_back(e);
        break;
    }
    case PeerOp::Delete: {
        auto e = find(r.dn);
        if (e == entries_.end())
            reply.resultCode = LDAP_NO_SUCH_OBJECT;
        else
            entries_.erase(e);
        break;
    }
    case PeerOp::ModDN: {
        auto e = find(r.dn);
        if (e == entries_.end()) {
            reply.resultCode = LDAP_NO_SUCH_OBJECT;
            break;
        }
        // Without a new superior, the text after the first comma is the parent. Renaming
        // "cn=a,ou=x,dc=y" to "cn=b" finds the comma at 4, keeps "ou=x,dc=y" and gives
        // "cn=b,ou=x,dc=y".
        size_t comma = e->dn.find(',');
        std::string parent =
            r.newSuperior.empty() ? (comma == std::string::npos ? "" : e->dn.substr(comma + 1)) : r.newSuperior;
        e->dn = r.newRDN + (parent.empty() ? "" : "," + parent);
        break;
    }
    case PeerOp::Extended:
        reply.resultCode = LDAP_PROTOCOL_ERROR;
        reply.message = "no extended operations here";
        break;
    // Operations without a case here, such as bind and compare, get the reply exactly as PeerReply
    // initializes it.
    default:
        break;
    }
    return reply;
}

// Encodes the value of a paged results control, a sequence of size and cookie, for use in a
// reply's controls. Size 0 with an empty cookie gives the bytes 30 05 02 01 00 04 00. By the
// standard, an empty cookie from the server marks the last page. Returns an empty string when
// encoding fails.
std::string pagedResultsValue(int size, const std::string& cookie) {
    BerElement* ber = ber_alloc_t(LBER_USE_DER);
    if (!ber)
        return std::string();
    berval c{cookie.size(), const_cast<char*>(cookie.data())};
    std::string out;
    berval* flat = nullptr;
    if (ber_printf(ber, "{iO}", size, &c) != -1 && ber_flatten(ber, &flat) == 0 && flat != nullptr) {
        out.assign(flat->bv_val, flat->bv_len);
        ber_bvfree(flat);
    }
    ber_free(ber, 1);
    return out;
}

}  // namespace qvtest
