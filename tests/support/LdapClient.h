// A plain client of a real directory server for tests and benchmarks: one
// connection, bound with a simple bind, synchronous calls that return the
// LDAP result code, and reads that return what they found. Independent of
// the library under test, so that it can check what the library wrote.
#ifndef TESTS_SUPPORT_LDAPCLIENT_H
#define TESTS_SUPPORT_LDAPCLIENT_H

#include <ldap.h>

#include <string>
#include <utility>
#include <vector>

namespace qvtest {

class LdapClient {
public:
    // Attribute types with their values, in the order they are sent.
    using Attributes = std::vector<std::pair<std::string, std::vector<std::string>>>;

    LdapClient(const std::string& url, const std::string& dn, const std::string& password);
    ~LdapClient();
    LdapClient(const LdapClient&) = delete;
    LdapClient& operator=(const LdapClient&) = delete;

    // Connected and bound.
    bool ok() const { return bound_; }
    // The bind's result code (-1: no connection could be set up), and the
    // last find()'s or count()'s: for saying why a read came back empty.
    int bindResult() const { return bindResult_; }
    int lastSearchResult() const { return lastSearch_; }

    int add(const std::string& dn, const Attributes& attributes);
    // One change of `op` (LDAP_MOD_ADD, _DELETE or _REPLACE) to one type.
    int modify(const std::string& dn, int op, const std::string& type, const std::vector<std::string>& values);
    int remove(const std::string& dn);
    // Renames dn to newRDN, dropping the old one; an empty newSuperior keeps the parent.
    int rename(const std::string& dn, const std::string& newRDN, const std::string& newSuperior);

    // The values of one type in the entry at dn; empty when it has none or cannot be read.
    std::vector<std::string> values(const std::string& dn, const std::string& type);
    // The first value as a whole number; -1 when absent, unreadable or not a number.
    long number(const std::string& dn, const std::string& type);
    // DNs below base (base included, for a subtree) that the filter matches; empty on failure.
    std::vector<std::string> find(const std::string& base, const std::string& filter, int scope = LDAP_SCOPE_SUBTREE);
    // How many entries find() would return; -1 on failure.
    long count(const std::string& base, const std::string& filter, int scope = LDAP_SCOPE_SUBTREE);

protected:  // for test clients that need requests of their own
    LDAP* ld_ = nullptr;
    bool bound_ = false;
    int bindResult_ = -1;
    int lastSearch_ = LDAP_SUCCESS;
};

}  // namespace qvtest

#endif
