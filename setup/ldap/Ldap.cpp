/*
 * Opens a connection to a directory server, finds out its version and logs a user in by DN or by
 * user id. The constructor drives this: it connects anonymously, reads the monitor entry, then
 * authenticates if it was given both a user and a password. A user id is searched below the URL's
 * base and, at the configuration root, in the user directories of the administration domains. The
 * handle and the parsed URL are kept together and dropped together, so a failed login leaves an
 * object without a connection.
 */
#include "setup/ldap/Ldap.h"

#include <cstdlib>
#include <sys/time.h>
#include <cstring>
#include <optional>
#include <string>
#include <strings.h>
#include <vector>

#include "setup/base/DirectoryNames.h"
#include "setup/ldap/ConnectWatch.h"
#include "setup/ldap/DnScope.h"
#include "setup/ldap/DomainWalk.h"
#include "setup/ldap/LdapEntry.h"
#include "setup/ldap/LdapFilter.h"
#include "setup/ldap/LdapUrlCheck.h"
#include "setup/ldap/PrLdapInit.h"

namespace {

// An empty stored text stands for "not set" and is handed out as null, which makes a bind with it
// anonymous.
const char* orNull(const QVString& s) { return s.length() ? s.data() : nullptr; }

// Both settings are shared by the whole process. The time limit is read when a connection is made,
// so changing it does not alter the limits already set on an open handle.
int timeoutSeconds = 10;
size_t maxReply = kLdapDefaultMaxReply;

}  // namespace

void ldapSetTimeout(int seconds) { timeoutSeconds = seconds < 1 ? 1 : seconds; }
int ldapTimeout() { return timeoutSeconds; }
void ldapSetMaxReply(size_t bytes) { maxReply = bytes < 1024 ? 1024 : bytes; }
size_t ldapMaxReply() { return maxReply; }

Ldap::Ldap(LdapError& err, const char* url, const char* user, const char* password, const char* rebindDN,
           const char* rebindPwd)
    : Ldap(err, url, user, password, rebindDN, rebindPwd, true) {}

// `rebindDN` and `rebindPwd` are stored twice. The lookup pair stays fixed for searching user ids,
// while the rebind pair is replaced by the user's own credentials during a login.
Ldap::Ldap(LdapError& err, const char* url, const char* user, const char* password, const char* rebindDN,
           const char* rebindPwd, bool walkDomains)
    : userDN_(""), userPwd_(""), lookupDN_(rebindDN ? rebindDN : ""), lookupPwd_(rebindPwd ? rebindPwd : ""),
      rebindDN_(rebindDN ? rebindDN : ""), rebindPwd_(rebindPwd ? rebindPwd : ""), version_(""), ld_(nullptr),
      url_(nullptr), walkDomains_(walkDomains) {
    init(err, url, user, password);
}

void Ldap::init(LdapError& err, const char* url, const char* user, const char* password) {
    err = verifyUrl(url);
    if (err.code() == 0) {
        LdapEntry monitor(this);
        // a monitor entry that cannot be read has no Version: an old server;
        // a server that stops answering or oversteps the reply limit here
        // fails the connection
        int read = monitor.retrieve("cn=monitor").code();
        // The range is tested on the read's own code; other failures, such as a missing or
        // protected monitor entry, fall through to the version default.
        if ((read >= 80 && read <= 97) || read == LDAP_SETUP_REPLY_TOO_LARGE) {
            disconnect();
            err = mapLdapError(read);
            return;
        }
        char* value = monitor.getAttribute("Version");
        // A value such as "Name/6.2 B1" gives "6.2", the text between the first "/" and the next
        // blank. A value without "/" gives "3.0", a missing one "4.0".
        if (!value) {
            version_ = "4.0";
        } else {
            std::string v = "3.0";
            if (const char* slash = std::strchr(value, '/')) {
                std::string after(slash + 1);
                v = after.substr(0, after.find(' '));
            }
            version_ = v.c_str();
            std::free(value);
        }
    }
    // With either one null the connection simply stays anonymous, and that is no error.
    if (err.code() == 0 && user && password)
        err = authenticate(user, password);
}

Ldap::~Ldap() { disconnect(); }

// May be called repeatedly: the pointers are cleared, so the destructor releases nothing twice
// after a failed login.
void Ldap::disconnect() {
    if (url_) {
        ldap_free_urldesc(url_);
        url_ = nullptr;
    }
    if (ld_) {
        ldap_unbind_ext_s(ld_, nullptr, nullptr);
        ld_ = nullptr;
    }
}

LdapError Ldap::verifyUrl(const char* url) {
    disconnect();
    LDAPURLDesc* desc = nullptr;
    std::vector<LdapServerAddress> failover;
    if (ldapCheckUrlList(url, &desc, &failover) != 0)
        return LdapError(LDAP_SETUP_BAD_URL, "");
    const char* scheme = desc->lud_scheme ? desc->lud_scheme : "ldap";
    LDAP* ld = nullptr;
    if (failover.empty()) {
        ld = prldap_init(desc->lud_host, desc->lud_port, 1, scheme);
    } else if (desc->lud_host) {
        // The first URL's server goes to the front, ahead of the failover servers, to keep the
        // order of the list.
        failover.insert(failover.begin(), LdapServerAddress{desc->lud_host, desc->lud_port});
        ld = prldapInitServers(failover, scheme);
    }
    if (!ld) {
        ldap_free_urldesc(desc);
        return LdapError(LDAP_SETUP_CLIENT_FAILURE, "");
    }
    int v3 = LDAP_VERSION3;
    ldap_set_option(ld, LDAP_OPT_PROTOCOL_VERSION, &v3);
    // No wait without end: for the connection (the TLS handshake included)
    // and for each synchronous operation.
    timeval limit{timeoutSeconds, 0};
    ldap_set_option(ld, LDAP_OPT_NETWORK_TIMEOUT, &limit);
    ldap_set_option(ld, LDAP_OPT_TIMEOUT, &limit);
    connectWatchAttach(ld);
    // bindAs works on the member, so the handle is stored before the connection is known to stand
    // and taken back below if the bind fails.
    ld_ = ld;
    int rc;
    {
        // the first operation connects, the TLS handshake included
        ConnectWatch watch(timeoutSeconds);
        rc = bindAs(nullptr, nullptr);
        // Shutting the sockets down surfaces as some other error, so it is reported as a timeout.
        // A bind that still succeeded keeps its success.
        if (watch.expired() && rc != LDAP_SUCCESS)
            rc = ldapClassicCode(LDAP_TIMEOUT);
    }
    if (rc == LDAP_SUCCESS) {
        // From here disconnect() releases the descriptor; on failure it is released at once.
        url_ = desc;
    } else {
        ld_ = nullptr;
        ldap_unbind_ext_s(ld, nullptr, nullptr);
        ldap_free_urldesc(desc);
    }
    return mapLdapError(rc);
}

// Null for both arguments binds anonymously. The result is a classic code, which callers compare
// before mapLdapError folds it.
int Ldap::bindAs(const char* dn, const char* password) {
    if (!ld_)
        return ldapClassicCode(LDAP_SERVER_DOWN);
    berval cred;
    cred.bv_val = const_cast<char*>(password ? password : "");
    cred.bv_len = password ? std::strlen(password) : 0;
    int rc = ldapClassicCode(ldap_sasl_bind_s(ld_, dn, LDAP_SASL_SIMPLE, &cred, nullptr, nullptr, nullptr));
    rc = outcome(rc, nullptr);
    return rc;
}

// The credentials are read when a referral is followed, not when the callback is registered. The
// raw libldap code is returned because libldap is the caller.
int Ldap::rebindProc(LDAP* ld, const char* /*url*/, ber_tag_t /*request*/, ber_int_t /*msgid*/, void* params) {
    // libldap asks us to bind on the connection it opened for a referral
    const Ldap* self = static_cast<const Ldap*>(params);
    berval cred;
    cred.bv_val = const_cast<char*>(self->rebindPwd_.length() ? self->rebindPwd_.data() : "");
    cred.bv_len = self->rebindPwd_.length();
    return ldap_sasl_bind_s(ld, orNull(self->rebindDN_), LDAP_SASL_SIMPLE, &cred, nullptr, nullptr, nullptr);
}

LdapError Ldap::authenticate(const char* user, const char* password) {
    int rc;
    if (!ld_) {
        rc = ldapClassicCode(LDAP_SERVER_DOWN);
    } else {
        // The handle keeps `this`, so the object must stay in place for as long as the handle is
        // open.
        ldap_set_rebind_proc(ld_, &Ldap::rebindProc, this);
        if (!user || !password || !*password) {
            // "uid=a,o=x" is bound directly as a DN, while plain "a" has to be looked up first.
            rc = LDAP_SETUP_AUTH_REFUSED;  // an empty password would bind anonymously
        } else if (std::strchr(user, '=') || std::strchr(user, ',')) {
            // Stored before the bind, so that a referral met during it already uses the new
            // credentials.
            rebindDN_ = user;
            rebindPwd_ = password;
            rc = bindAs(user, password);
            if (rc == LDAP_SUCCESS)
                userDN_ = user;
        } else {
            // The search runs under the lookup identity, or anonymously when none was given.
            rc = bindAs(orNull(lookupDN_), orNull(lookupPwd_));
            if (rc == LDAP_SUCCESS)
                rc = findUser(user, password);
        }
    }
    if (rc == LDAP_SUCCESS)
        userPwd_ = password;
    else
        disconnect();
    return mapLdapError(rc);
}

int Ldap::findUser(const char* user, const char* password) {
    std::string filter = ldapEqualityFilter("uid", user);
    LDAPMessage* res = nullptr;
    const char* base = url_ && url_->lud_dn ? url_->lud_dn : "";
    int rc = ldap_search_ext_s(ld_, base, LDAP_SCOPE_SUBTREE, filter.c_str(), nullptr, 0, nullptr, nullptr, nullptr, 0,
                               &res);
    rc = outcome(ldapClassicCode(rc), res);
    if (rc == LDAP_SUCCESS && res && ldap_count_entries(ld_, res) > 0) {
        rc = LDAP_INSUFFICIENT_ACCESS;  // every entry refused the password
        std::optional<DnKey> under = dnKey(base, std::strlen(base));
        // The search has already delivered its whole result, so binding again on the same handle
        // does not disturb the loop. If two entries share the user id, the first one that accepts
        // the password wins.
        for (LDAPMessage* e = ldap_first_entry(ld_, res); e; e = ldap_next_entry(ld_, e)) {
            char* dn = ldap_get_dn(ld_, e);
            if (!dn)
                continue;
            // an answer from outside the base is nobody the caller meant
            std::optional<DnKey> at = dnKey(dn, std::strlen(dn));
            if (!under || !at || !dnInScope(*at, *under, LDAP_SCOPE_SUBTREE)) {
                ldap_memfree(dn);
                continue;
            }
            rebindDN_ = dn;
            rebindPwd_ = password;
            int bound = bindAs(dn, password);
            if (bound == LDAP_SUCCESS)
                userDN_ = dn;
            ldap_memfree(dn);
            if (bound == LDAP_SUCCESS) {
                rc = LDAP_SUCCESS;
                break;
            }
        }
        ldap_msgfree(res);
        // Once the base has entries for the user id, the domains are not walked, even if the
        // password was refused.
        return rc;
    }
    if (res)
        ldap_msgfree(res);
    // a server that ran out of time or overstepped the reply limit has not
    // said the user is absent
    if (rc == ldapClassicCode(LDAP_TIMEOUT) || rc == LDAP_SETUP_REPLY_TOO_LARGE)
        return rc;
    rc = LDAP_SETUP_NOT_FOUND;
    // The walk applies only when the URL's base is the configuration root, compared as text
    // without regard to case.
    if (walkDomains_ && url_ && url_->lud_dn && strcasecmp(url_->lud_dn, DEFAULT_ROOT_DN) == 0)
        rc = walkDomains(user, password);
    return rc;
}

int Ldap::walkDomains(const char* user, const char* password) {
    LdapEntry domains(this);
    LdapError found = domains.retrieve("(objectclass=qvAdminDomain)", LDAP_SCOPE_ONELEVEL, url_->lud_dn);
    if (found.code() != 0)
        return found.code();
    // Stays the answer when there are no domains; otherwise the code of the last domain tried is
    // returned.
    int rc = LDAP_SETUP_NOT_FOUND;
    for (int i = 0; i < domains.numEntries(); ++i) {
        // The first entry is current right after the retrieve, so stepping starts with the second.
        if (i > 0)
            (void)domains.next();  // within numEntries, so an entry is there
        char* url = nullptr;
        char* bindDN = nullptr;
        char* bindPwd = nullptr;
        rc = getGlobalUserDirectory(this, domains.entryDN(), &url, &bindDN, &bindPwd);
        if (rc == 0) {
            LdapError err;
            // The domain's own bind DN does the lookup there. Passing false keeps this inner
            // object from walking domains in turn, so the nesting ends at one level.
            Ldap directory(err, url, user, password, bindDN, bindPwd, false);
            rc = err.code();
            // The user is bound on the inner connection, which closes at the end of this block;
            // only the DN is kept here.
            if (rc == 0)
                userDN_ = directory.userDN();
        }
        // Released after each round, whether or not the record was read; the pointers start as
        // null, which free() accepts.
        std::free(url);
        std::free(bindDN);
        std::free(bindPwd);
        if (rc == 0)
            break;
    }
    return rc;
}

LdapError Ldap::mapLdapError(int code) {
    code = ldapClassicCode(code);
    int mapped = code;
    // The accepted codes are 80 to 95, that is 0x50 to 0x5f: 85 is 0x55, and its upper digit is 5.
    // Codes 96 and 97 are not folded here.
    if (((code >> 4) & 0xf) == 5 && code >= 80 && code <= 95)
        mapped = LDAP_SETUP_CLIENT_FAILURE;
    else if (code == LDAP_PARTIAL_RESULTS)
        mapped = LDAP_SETUP_PARTIAL_RESULTS;
    else if (code == LDAP_NO_SUCH_OBJECT)
        mapped = LDAP_SETUP_NO_SUCH_OBJECT;
    else if (code == LDAP_STRONG_AUTH_REQUIRED || code == LDAP_INAPPROPRIATE_AUTH || code == LDAP_INVALID_CREDENTIALS ||
             code == LDAP_INSUFFICIENT_ACCESS)
        mapped = LDAP_SETUP_AUTH_REFUSED;
    // A code without a case above passes unchanged, success included.
    return LdapError(mapped, "");
}

// The text belongs to the parsed URL and is valid only until disconnect(). Without a connection
// this is null, while port() falls back to the standard LDAP port.
const char* Ldap::host() const { return url_ ? url_->lud_host : nullptr; }
int Ldap::port() const { return url_ ? url_->lud_port : LDAP_PORT; }
const char* Ldap::baseSuffix() const { return url_ ? url_->lud_dn : nullptr; }
// After a domain walk this names an entry in that domain's user directory, not necessarily one on
// this server.
const char* Ldap::userDN() const { return orNull(userDN_); }
const char* Ldap::userPassword() const { return orNull(userPwd_); }
const char* Ldap::version() const { return orNull(version_); }
const char* Ldap::rebindDN() const { return orNull(rebindDN_); }
const char* Ldap::rebindPwd() const { return orNull(rebindPwd_); }

// Returns the classic code itself, without the folding of mapLdapError; `mods` remains the
// caller's to release.
int Ldap::modify(const char* dn, LDAPMod** mods) {
    if (!dn)
        return LDAP_SETUP_MISSING_ARGUMENT;  // libldap aborts on a null DN
    if (!ld_)
        return ldapClassicCode(LDAP_SERVER_DOWN);
    int rc = ldapClassicCode(ldap_modify_ext_s(ld_, dn, mods, nullptr, nullptr));
    rc = outcome(rc, nullptr);
    return rc;
}
