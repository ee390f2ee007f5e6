// A scripted LDAP peer that holds a "cn=schema" entry and records every
// modify request it receives, for tests of schema writes (slapd refuses
// schema values of this form). It listens on a free loopback port, answers
// binds with success, base searches of cn=schema with the scripted entry (any
// other base with no such object) and modifies with the next scripted
// result, 0 when none is left. The entry is not changed by modifies.
#ifndef QV_TESTS_SETUP_SCHEMA_SCHEMAPEER_H
#define QV_TESTS_SETUP_SCHEMA_SCHEMAPEER_H

#include <lber.h>
#include <ldap.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace schematest {

// One change within a modify request. Equality includes the order of the values, so a test has to
// list them in the order they were sent.
struct Modification {
    int op;  // LDAP_MOD_ADD, LDAP_MOD_DELETE, LDAP_MOD_REPLACE
    std::string type;
    std::vector<std::string> values;
    bool operator==(const Modification& o) const { return op == o.op && type == o.type && values == o.values; }
};

struct ModifyRequest {
    std::string dn;
    std::vector<Modification> mods;
};

// One thread accepts connections and each connection gets a thread of its own. The test thread may
// change the script and read the records meanwhile, so these, like the session and client lists,
// are used under mutex_. Call start() first and use url() only once it has returned true.
class SchemaPeer {
public:
    SchemaPeer() = default;
    // Destroying a std::thread that is still joinable ends the program, so the threads must be
    // joined here even when a test did not call stop().
    ~SchemaPeer() { stop(); }
    SchemaPeer(const SchemaPeer&) = delete;
    SchemaPeer& operator=(const SchemaPeer&) = delete;

    // Returns false at the first step that fails. Descriptors opened up to then stay in their
    // members, where stop() finds and closes them.
    bool start() {
        listener_ = socket(AF_INET, SOCK_STREAM, 0);
        if (listener_ < 0)
            return false;
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        // The port in addr is still zero, which lets the system choose a free one. getsockname
        // then reads back which one it was.
        if (bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(listener_, 8) != 0 ||
            getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
            return false;
        port_ = ntohs(addr.sin_port);
        // The pipe must exist before the thread starts, because acceptLoop polls its read end from
        // the first turn on.
        if (pipe(wake_) != 0)
            return false;
        acceptor_ = std::thread([this] { acceptLoop(); });
        return true;
    }

    // The order matters. The acceptor ends first so that no new session can appear, then the open
    // connections are shut down to wake sessions blocked in read, and the descriptors are closed
    // only after all threads are joined. A second call finds nothing left to do.
    void stop() {
        if (acceptor_.joinable()) {
            // One byte makes the read end of the pipe ready and so ends the poll in acceptLoop,
            // which has no timeout.
            if (write(wake_[1], "x", 1) != 1) {
            }
            acceptor_.join();
        }
        std::vector<std::thread> sessions;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            for (int fd : clients_)
                shutdown(fd, SHUT_RDWR);
            // The threads are moved out so that they can be joined without the lock. Each session
            // takes the same mutex on its way out, and joining while holding it would deadlock.
            sessions.swap(sessions_);
        }
        for (auto& t : sessions)
            t.join();
        // Resetting to -1 keeps a later stop(), such as the one in the destructor, from closing a
        // number that the system has since given to something else.
        for (int* fd : {&listener_, &wake_[0], &wake_[1]})
            if (*fd >= 0) {
                close(*fd);
                *fd = -1;
            }
    }

    std::string url() const { return "ldap://127.0.0.1:" + std::to_string(port_); }

    // The schema entry's values; `present` false makes cn=schema missing.
    void setSchema(std::vector<std::string> attributeTypes, std::vector<std::string> objectClasses,
                   bool present = true) {
        std::lock_guard<std::mutex> lock(mutex_);
        attributeTypes_ = std::move(attributeTypes);
        objectClasses_ = std::move(objectClasses);
        schemaPresent_ = present;
    }
    // Results of the next modify requests, in order.
    void scriptModifyResults(std::vector<int> codes) {
        std::lock_guard<std::mutex> lock(mutex_);
        // Replaces what is left of an earlier script instead of adding to it.
        modifyResults_.assign(codes.begin(), codes.end());
    }
    // Returns a copy made under the lock, so the caller can look through it while sessions go on
    // recording.
    std::vector<ModifyRequest> modifies() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return modifies_;
    }
    // Bases of the searches received, in order.
    std::vector<std::string> searches() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return searches_;
    }
    // DNs of the binds received, in order ("" for anonymous).
    std::vector<std::string> binds() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return binds_;
    }
    // Forgets the records only. The schema entry and any results still waiting stay in place.
    void clearRecords() {
        std::lock_guard<std::mutex> lock(mutex_);
        modifies_.clear();
        searches_.clear();
        binds_.clear();
    }

private:
    void acceptLoop() {
        for (;;) {
            pollfd fds[2] = {{listener_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
            // The wake pipe is checked before accept, so once stop() has written to it, a
            // connection that is still waiting is not taken.
            if (poll(fds, 2, -1) < 0 || (fds[1].revents & POLLIN))
                return;
            int fd = accept(listener_, nullptr, nullptr);
            if (fd < 0)
                continue;
            // Held until the end of the turn, so descriptor and thread are added together as seen
            // by stop(). Finished threads stay in sessions_ until stop() joins them.
            std::lock_guard<std::mutex> lock(mutex_);
            clients_.push_back(fd);
            sessions_.emplace_back([this, fd] { serve(fd); });
        }
    }

    // A socket may deliver fewer bytes than asked for, so reading goes on until n bytes are there.
    // End of stream and errors both give false.
    static bool readAll(int fd, unsigned char* p, size_t n) {
        while (n > 0) {
            ssize_t got = read(fd, p, n);
            if (got <= 0)
                return false;
            p += got;
            n -= static_cast<size_t>(got);
        }
        return true;
    }

    // One BER element (tag, length, contents) from the socket.
    static bool readMessage(int fd, std::string* message) {
        unsigned char head[2];
        if (!readAll(fd, head, 2))
            return false;
        std::string m(reinterpret_cast<char*>(head), 2);
        size_t length = head[1];
        // With the high bit set, the low seven bits tell how many length bytes follow, highest
        // first. For example 0x82 0x01 0x2C means two bytes and (1 << 8) | 0x2C = 300.
        if (head[1] & 0x80) {
            int n = head[1] & 0x7f;
            // A count of zero would be the indefinite form, which LDAP does not use. More than
            // four bytes are refused too, which also fits the size of the array below.
            if (n == 0 || n > 4)
                return false;
            unsigned char bytes[4];
            if (!readAll(fd, bytes, static_cast<size_t>(n)))
                return false;
            m.append(reinterpret_cast<char*>(bytes), static_cast<size_t>(n));
            length = 0;
            for (int i = 0; i < n; ++i)
                length = (length << 8) | bytes[i];
        }
        // Limits a message to 16 MiB before memory is set aside for it.
        if (length > (1u << 24))
            return false;
        std::string body(length, '\0');
        if (length && !readAll(fd, reinterpret_cast<unsigned char*>(&body[0]), length))
            return false;
        *message = m + body;
        return true;
    }

    // Takes over the element and frees it whether or not the write succeeds. The flattened bytes
    // still belong to the element, so it can be freed only after the loop, which also handles
    // partial writes.
    static bool send(int fd, BerElement* ber) {
        berval out{0, nullptr};
        bool ok = ber_flatten2(ber, &out, 0) == 0;
        for (size_t done = 0; ok && done < out.bv_len;) {
            ssize_t n = write(fd, out.bv_val + done, out.bv_len - done);
            ok = n > 0;
            done += ok ? static_cast<size_t>(n) : 0;
        }
        ber_free(ber, 1);
        return ok;
    }

    static bool result(int fd, ber_int_t id, ber_tag_t tag, int code) {
        BerElement* ber = ber_alloc_t(LBER_USE_DER);
        // Builds the message ID, the operation's tag and then the result code, followed by an
        // empty matched DN and an empty message text.
        ber_printf(ber, "{it{ess}}", id, tag, static_cast<ber_int_t>(code), "", "");
        return send(fd, ber);
    }

    // Copies the scripted entry under the lock and writes without it, so a slow client does not
    // hold up the others. The base is recorded even when the answer is that there is no such
    // object.
    bool searchResult(int fd, ber_int_t id, const std::string& base) {
        std::vector<std::string> types, classes;
        bool present;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            searches_.push_back(base);
            types = attributeTypes_;
            classes = objectClasses_;
            present = schemaPresent_;
        }
        if (!present || strcasecmp(base.c_str(), "cn=schema") != 0)
            return result(fd, id, LDAP_RES_SEARCH_RESULT, LDAP_NO_SUCH_OBJECT);
        BerElement* ber = ber_alloc_t(LBER_USE_DER);
        // Leaves three sequences open, for the message, the entry and its attribute list. The
        // closing braces after the loop match them.
        ber_printf(ber, "{it{s{", id, static_cast<ber_tag_t>(LDAP_RES_SEARCH_ENTRY), "cn=schema");
        ber_printf(ber, "{s[ss]}", "objectClass", "top", "subschema");
        for (const auto& attribute : {std::make_pair("attributeTypes", &types), std::make_pair("objectClasses", &classes)}) {
            // An attribute without values is left out of the entry altogether.
            if (attribute.second->empty())
                continue;
            ber_printf(ber, "{s[", attribute.first);
            for (const auto& v : *attribute.second)
                ber_printf(ber, "s", v.c_str());
            ber_printf(ber, "]}");
        }
        ber_printf(ber, "}}}");
        return send(fd, ber) && result(fd, id, LDAP_RES_SEARCH_RESULT, LDAP_SUCCESS);
    }

    bool modifyResult(int fd, ber_int_t id, BerElement* ber) {
        ModifyRequest request;
        berval dn{0, nullptr};
        if (ber_scanf(ber, "{m", &dn) == LBER_ERROR)
            return false;
        request.dn.assign(dn.bv_val, dn.bv_len);
        ber_len_t len;
        char* last;
        // Walks the list of changes, with last marking where it ends. Names read with "m" point
        // into the message and are copied into strings, while "W" allocates the value array, which
        // is freed on each turn.
        for (ber_tag_t t = ber_first_element(ber, &len, &last); t != LBER_DEFAULT; t = ber_next_element(ber, &len, last)) {
            ber_int_t op;
            berval type{0, nullptr};
            BerVarray values = nullptr;
            if (ber_scanf(ber, "{e{m[W]}}", &op, &type, &values) == LBER_ERROR)
                return false;
            Modification m{static_cast<int>(op), std::string(type.bv_val, type.bv_len), {}};
            // The array ends at an entry with a null bv_val, and the pointer stays null when a
            // change carries no values at all.
            for (int i = 0; values && values[i].bv_val; ++i)
                m.values.emplace_back(values[i].bv_val, values[i].bv_len);
            ber_bvarray_free(values);
            request.mods.push_back(m);
        }
        int code = 0;
        {
            // The request is recorded before the answer goes out, so a test that has its result
            // will find the request in modifies().
            std::lock_guard<std::mutex> lock(mutex_);
            modifies_.push_back(request);
            if (!modifyResults_.empty()) {
                code = modifyResults_.front();
                modifyResults_.pop_front();
            }
        }
        return result(fd, id, LDAP_RES_MODIFY, code);
    }

    // Answers one connection, one request at a time, until the client hangs up, a message cannot
    // be decoded or an answer cannot be written.
    void serve(int fd) {
        std::string message;
        while (readMessage(fd, &message)) {
            berval bv{message.size(), &message[0]};
            BerElement* ber = ber_init(&bv);
            if (!ber)
                break;
            ber_int_t id = 0;
            ber_len_t len;
            bool ok = ber_scanf(ber, "{i", &id) != LBER_ERROR;
            // Looks at the operation's tag without consuming it, so each branch decodes its own
            // contents. An abandon request gets no answer, since LDAP defines none, and the
            // connection goes on.
            ber_tag_t op = ok ? ber_peek_tag(ber, &len) : LBER_DEFAULT;
            if (op == LDAP_REQ_BIND) {
                ber_int_t version;
                berval dn{0, nullptr};
                // Reads only the version and the DN, so a bind succeeds with any credentials.
                ok = ber_scanf(ber, "{im", &version, &dn) != LBER_ERROR;
                if (ok) {
                    std::lock_guard<std::mutex> lock(mutex_);
                    binds_.emplace_back(dn.bv_val, dn.bv_len);
                }
                ok = ok && result(fd, id, LDAP_RES_BIND, LDAP_SUCCESS);
            } else if (op == LDAP_REQ_SEARCH) {
                berval base{0, nullptr};
                ok = ber_scanf(ber, "{m", &base) != LBER_ERROR &&
                     searchResult(fd, id, std::string(base.bv_val, base.bv_len));
            } else if (op == LDAP_REQ_MODIFY) {
                ok = modifyResult(fd, id, ber);
            } else if (op == LDAP_REQ_ABANDON) {
            } else {
                ok = false;  // unbind, or nothing this peer serves
            }
            ber_free(ber, 1);
            if (!ok)
                break;
        }
        shutdown(fd, SHUT_RDWR);
        // Removing the descriptor from clients_ and closing it happen under one lock. Otherwise
        // stop() could shut down a number that is closed already and perhaps in use again.
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto it = clients_.begin(); it != clients_.end(); ++it)
            if (*it == fd) {
                clients_.erase(it);
                break;
            }
        close(fd);
    }

    // Mutable because the const getters lock it. The listener, pipe, port and acceptor are not
    // covered by it: start() sets what the acceptor needs before starting that thread.
    mutable std::mutex mutex_;
    int listener_ = -1;
    int wake_[2] = {-1, -1};
    int port_ = 0;
    std::thread acceptor_;
    std::vector<std::thread> sessions_;
    std::vector<int> clients_;
    std::vector<std::string> attributeTypes_;
    std::vector<std::string> objectClasses_;
    bool schemaPresent_ = true;
    std::deque<int> modifyResults_;
    std::vector<ModifyRequest> modifies_;
    std::vector<std::string> searches_;
    std::vector<std::string> binds_;
};

}  // namespace schematest

#endif
