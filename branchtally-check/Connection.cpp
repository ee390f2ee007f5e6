// Opening the connection with every wait bounded, so that a server that never
// answers ends the run with a timeout instead of hanging it.
#include "branchtally-check/Connection.h"

#include "branchtally-check/SaslBind.h"

#include <sys/time.h>

namespace btcheck {

// Turns connection settings into a bound LDAP session and checks that the search base can be read.
// openConnection creates the handle, sets its options, starts TLS if asked and then takes either
// the SASL or the simple bind; checkBase runs afterwards on the handle it hands out. Both return
// false on failure with a one-line reason, whose result codes are worded by describeResult,
// directly or through failure.
LDAPControl* manageDsaItControl() {
    // The control's OID field is a plain char*, hence an array and not a literal. Both objects are
    // static, so the returned pointer outlives the call; callers share one control and must not
    // free it.
    static char oid[] = LDAP_CONTROL_MANAGEDSAIT;
    static LDAPControl control{oid, {0, nullptr}, 1};
    return &control;
}

// Code 49 with the diagnostic "no such user" gives "Invalid credentials (49): no such user"; a
// null or empty diagnostic leaves off the colon and what follows.
std::string describeResult(int code, const char* diagnostic) {
    std::string text = std::string(ldap_err2string(code)) + " (" + std::to_string(code) + ")";
    if (diagnostic != nullptr && *diagnostic != '\0')
        text += ": " + std::string(diagnostic);
    return text;
}

namespace {

std::string where(const ConnectParams& p) { return p.uri.empty() ? std::string("the default server") : p.uri; }

// The session's diagnostic text, when the library kept one.
std::string sessionDiagnostic(LDAP* ld) {
    // The library hands out its own allocation here, so the text is copied before ldap_memfree
    // releases it.
    char* text = nullptr;
    std::string out;
    if (ldap_get_option(ld, LDAP_OPT_DIAGNOSTIC_MESSAGE, &text) == LDAP_OPT_SUCCESS && text != nullptr) {
        out = text;
        ldap_memfree(text);
    }
    return out;
}

// Reads the diagnostic from the session, so it has to run before the handle is unbound.
std::string failure(LDAP* ld, int code, const ConnectParams& p, int timeoutSeconds) {
    if (code == LDAP_TIMEOUT)
        return "no answer from " + where(p) + " within " + std::to_string(timeoutSeconds) + " s";
    if (code == LDAP_SERVER_DOWN || code == LDAP_CONNECT_ERROR)
        return "cannot reach " + where(p) + ": " + describeResult(code, sessionDiagnostic(ld).c_str());
    return describeResult(code, sessionDiagnostic(ld).c_str());
}

}  // namespace

// The caller owns *out after success and must unbind it. It is set only once the bind has
// succeeded; each failure after the handle exists unbinds it first.
bool openConnection(const ConnectParams& p, LDAP** out, std::string* error) {
    *out = nullptr;
    LDAP* ld = nullptr;
    int rc = ldap_initialize(&ld, p.uri.empty() ? nullptr : p.uri.c_str());
    if (rc != LDAP_SUCCESS || ld == nullptr) {
        *error = "bad server URI \"" + p.uri + "\": " + describeResult(rc);
        return false;
    }
    // ldap_initialize contacts no server, so options set here already govern the first exchange,
    // be it StartTLS or the bind.
    int version = LDAP_VERSION3;
    timeval tv{p.timeoutSeconds, 0};
    ldap_set_option(ld, LDAP_OPT_PROTOCOL_VERSION, &version);
    ldap_set_option(ld, LDAP_OPT_NETWORK_TIMEOUT, &tv);
    ldap_set_option(ld, LDAP_OPT_TIMEOUT, &tv);
    ldap_set_option(ld, LDAP_OPT_REFERRALS, LDAP_OPT_OFF);
    // ldap.conf or LDAPDEREF may ask for dereferencing: an alias would then
    // bring entries from outside the base into the count and the repair.
    int deref = LDAP_DEREF_NEVER;
    ldap_set_option(ld, LDAP_OPT_DEREF, &deref);
    // Bound the wait for a TLS handshake too.
    int tcpTimeout = p.timeoutSeconds * 1000;
    ldap_set_option(ld, LDAP_OPT_TCP_USER_TIMEOUT, &tcpTimeout);

    if (p.startTls) {
        rc = ldap_start_tls_s(ld, nullptr, nullptr);
        if (rc != LDAP_SUCCESS) {
            *error = "StartTLS with " + where(p) + " failed: " + failure(ld, rc, p, p.timeoutSeconds);
            ldap_unbind_ext_s(ld, nullptr, nullptr);
            return false;
        }
    }
    if (p.sasl) {
        if (!saslBind(ld, p, error)) {
            ldap_unbind_ext_s(ld, nullptr, nullptr);
            return false;
        }
        *out = ld;
        return true;
    }
    // Points at the password's own bytes without copying; the explicit length means no terminator
    // is relied on.
    berval cred{p.password.size(), const_cast<char*>(p.password.data())};
    int msgid = 0;
    rc =
        ldap_sasl_bind(ld, p.bindDN.empty() ? "" : p.bindDN.c_str(), LDAP_SASL_SIMPLE, &cred, nullptr, nullptr, &msgid);
    LDAPMessage* res = nullptr;
    // The bind was only sent above. Waiting here with tv bounds it: 0 from ldap_result means the
    // time ran out, a negative value that the session holds the error code.
    if (rc == LDAP_SUCCESS) {
        int got = ldap_result(ld, msgid, LDAP_MSG_ALL, &tv, &res);
        if (got == 0)
            rc = LDAP_TIMEOUT;
        else if (got < 0)
            ldap_get_option(ld, LDAP_OPT_RESULT_CODE, &rc);
        else {
            int code = 0;
            char* diag = nullptr;
            // Two results come back: rc says whether the reply could be parsed, code is the
            // server's verdict. The final 0 keeps res allocated, so it is freed separately on each
            // path.
            rc = ldap_parse_result(ld, res, &code, nullptr, &diag, nullptr, nullptr, 0);
            if (rc == LDAP_SUCCESS && code != LDAP_SUCCESS) {
                *error = "bind as \"" + p.bindDN + "\" refused: " + describeResult(code, diag);
                if (diag)
                    ldap_memfree(diag);
                ldap_msgfree(res);
                ldap_unbind_ext_s(ld, nullptr, nullptr);
                return false;
            }
            if (diag)
                ldap_memfree(diag);
        }
    }
    if (res)
        ldap_msgfree(res);
    if (rc != LDAP_SUCCESS) {
        *error = "bind to " + where(p) + " failed: " + failure(ld, rc, p, p.timeoutSeconds);
        ldap_unbind_ext_s(ld, nullptr, nullptr);
        return false;
    }
    *out = ld;
    return true;
}

bool checkBase(LDAP* ld, std::string* base, int timeoutSeconds, std::string* error) {
    if (base->empty()) {
        char* configured = nullptr;
        if (ldap_get_option(ld, LDAP_OPT_DEFBASE, &configured) == LDAP_OPT_SUCCESS && configured != nullptr) {
            *base = configured;
            ldap_memfree(configured);
        }
        if (base->empty()) {
            *error = "no base given (-b BASE)";
            return false;
        }
    }
    // Asks for the entry without attributes, since its existence is all that matters.
    char noAttrs[] = LDAP_NO_ATTRS;
    char* attrs[] = {noAttrs, nullptr};
    timeval tv{timeoutSeconds, 0};
    LDAPMessage* res = nullptr;
    LDAPControl* controls[] = {manageDsaItControl(), nullptr};
    int rc = ldap_search_ext_s(ld, base->c_str(), LDAP_SCOPE_BASE, "(objectClass=*)", attrs, 0, controls, nullptr, &tv,
                               1, &res);
    // A search can succeed and yet return no entry, for instance when access rules hide it, so
    // exactly one entry is required. That case gets the "cannot be read" message below.
    bool found = rc == LDAP_SUCCESS && res != nullptr && ldap_count_entries(ld, res) == 1;
    if (res)
        ldap_msgfree(res);
    if (found)
        return true;
    if (rc == LDAP_NO_SUCH_OBJECT)
        *error = "base \"" + *base + "\" does not exist";
    else if (rc == LDAP_TIMEOUT)
        *error = "no answer to the search of base \"" + *base + "\" within " + std::to_string(timeoutSeconds) + " s";
    else if (rc == LDAP_SUCCESS)
        *error = "base \"" + *base + "\" cannot be read";
    else
        *error = "cannot read base \"" + *base + "\": " + describeResult(rc);
    return false;
}

}  // namespace btcheck
