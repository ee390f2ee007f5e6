// One connection to a directory server, made from an LDAP URL
// (ldap://, ldaps:// or ldapi://), optionally authenticated.
//
// Construction checks the URL (it must name a port, except ldapi://; fail-over
// servers may follow the first after blanks, "ldap://h1:389 h2:389/o=x"), binds
// anonymously, reads the server version from cn=monitor and, when a user and
// password are given, authenticates the user: a user holding "=" or "," is a
// DN and binds directly; any other is a user id, looked up by uid under the
// URL's DN and, below the configuration root, in the administration domains'
// global user directories. Failures leave the object without a handle.
#ifndef SETUP_LDAP_LDAP_H
#define SETUP_LDAP_LDAP_H

#include <cstddef>
#include <cstdio>
#include <ldap.h>
#include <string>
#include <vector>

#include "setup/ldap/LdapError.h"
#include "setup/text/QVString.h"

class Ldap {
public:
    Ldap(LdapError& err, const char* url, const char* user = nullptr, const char* password = nullptr,
         const char* rebindDN = nullptr, const char* rebindPwd = nullptr);
    ~Ldap();
    Ldap(const Ldap&) = delete;
    Ldap& operator=(const Ldap&) = delete;

    [[nodiscard]] LdapError verifyUrl(const char* url);
    [[nodiscard]] LdapError authenticate(const char* user, const char* password);
    // 80..95 -> 151, 9 -> 150, 32 -> 147, 8/48/49/50 -> 146, others unchanged;
    // libldap's negative codes count as their classic numbers.
    [[nodiscard]] static LdapError mapLdapError(int code);

    const char* host() const;        // null without a URL
    int port() const;                // 389 without a URL
    const char* baseSuffix() const;  // the URL's DN, null without one
    const char* userDN() const;      // these five: null while empty
    const char* userPassword() const;
    const char* version() const;
    const char* rebindDN() const;
    const char* rebindPwd() const;

    // ldap_modify on the handle; the result as it comes (classic codes for
    // client-side failures). 144 for a null `dn`.
    [[nodiscard]] int modify(const char* dn, LDAPMod** mods);

    // The connection handle, null while not connected.
    LDAP* handle() const { return ld_; }

    // Referrals are never followed: the credentials go to the servers the
    // caller named and no other. Each search continuation reference and
    // each referral of a result (code 10) met on this connection is kept
    // here, oldest first, and written to the reference log.
    const std::vector<std::string>& references() const { return references_; }
    void clearReferences() { references_.clear(); }
    // What an operation that returned `rc` (a classic code) reports: 157
    // when the server's reply was larger than ldapMaxReply(), else `rc`.
    // Notes the references of the search result chain `res` (may be null)
    // and, when `rc` is 10, those of the last result. Call it at once: it
    // reads errno.
    [[nodiscard]] int outcome(int rc, LDAPMessage* res) const;

private:
    // `walkDomains` false: a connection opened by the domain walk, which must
    // not start the walk again.
    Ldap(LdapError& err, const char* url, const char* user, const char* password, const char* rebindDN,
         const char* rebindPwd, bool walkDomains);
    void init(LdapError& err, const char* url, const char* user, const char* password);
    void disconnect();
    [[nodiscard]] int bindAs(const char* dn, const char* password);
    [[nodiscard]] int findUser(const char* user, const char* password);
    [[nodiscard]] int walkDomains(const char* user, const char* password);
    static int rebindProc(LDAP* ld, const char* url, ber_tag_t request, ber_int_t msgid, void* params);
    void noteReference(const char* url) const;
    void noteReferences(int rc, LDAPMessage* res) const;

    QVString userDN_;
    QVString userPwd_;
    QVString lookupDN_;
    QVString lookupPwd_;
    QVString rebindDN_;
    QVString rebindPwd_;
    QVString version_;
    LDAP* ld_;
    LDAPURLDesc* url_;
    bool walkDomains_;
    mutable std::vector<std::string> references_;
};

// Seconds that connecting, and each operation after it, may take on the
// connections made from then on (default 10; values below 1 count as 1). A
// server that accepts the connection and never answers then gives 151.
void ldapSetTimeout(int seconds);
int ldapTimeout();

// The largest message a server may send on the connections made from then
// on (default kLdapDefaultMaxReply, 128 MiB; at least 1 KiB); a larger one
// ends the operation with 157 and closes the connection.
const size_t kLdapDefaultMaxReply = size_t{128} << 20;
void ldapSetMaxReply(size_t bytes);
size_t ldapMaxReply();

// Where each reference that is not followed is named, one line
// "reference not followed: URL" (control characters escaped); standard
// error unless set, null for nowhere.
void ldapSetReferenceLog(FILE* out);

#endif
