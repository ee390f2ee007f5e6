// SASL through libldap's interactive bind (Cyrus SASL underneath): the
// library asks for what the mechanism needs and is answered from the command
// line, never from a prompt of its own.
#include "branchtally-check/SaslBind.h"

#include <sasl/sasl.h>
#include <sys/time.h>

#include <cstring>

namespace btcheck {

namespace {

// Runs a SASL bind as a loop in which libldap sends a step, the server's answer is awaited with a
// time limit, and that answer feeds the next step until the result is no longer "in progress".
// During the steps libldap calls `interact`, which fills each prompt from the connection
// parameters reached through `Answers`. The same struct carries `passwordMissing` back, so a
// failed bind can be reported as a missing password. `Answers` only borrows the parameters, which
// must outlive the bind.
struct Answers {
    const ConnectParams* params;
    bool passwordMissing = false;
};

// Stores a pointer, not a copy: `value` must stay alive and unchanged while the library may read
// the prompt. `interact` therefore passes strings that belong to ConnectParams, not temporaries.
void answer(sasl_interact_t* item, const std::string& value) {
    item->result = value.c_str();
    item->len = static_cast<unsigned>(value.size());
}

// Gives every prompt some answer and returns success, so a lack of data surfaces later as a
// refused bind. The prompt array has no count; it ends at SASL_CB_LIST_END.
int interact(LDAP*, unsigned, void* defaults, void* in) {
    Answers* a = static_cast<Answers*>(defaults);
    const ConnectParams& p = *a->params;
    for (sasl_interact_t* item = static_cast<sasl_interact_t*>(in); item->id != SASL_CB_LIST_END; ++item) {
        const std::string* given = nullptr;
        switch (item->id) {
        case SASL_CB_AUTHNAME:
            given = &p.authcid;
            break;
        case SASL_CB_USER:
            given = &p.authzid;
            break;
        case SASL_CB_GETREALM:
            given = &p.realm;
            break;
        case SASL_CB_PASS:
            // Answered empty rather than refused: Cyrus SASL leaks its prompts
            // when an interaction is aborted. The server then refuses the bind.
            a->passwordMissing = !p.passwordGiven;
            given = &p.password;
            break;
        default:
            break;
        }
        if (given != nullptr && !given->empty()) {
            answer(item, *given);
        } else if (item->id == SASL_CB_PASS) {
            // Also reached when no password was given at all; `passwordMissing` is what tells the
            // two cases apart.
            answer(item, p.password);  // given, and empty
        } else {
            // An option left empty falls back to the library's own default. That default may be
            // null, hence the empty literal, which strlen can take.
            const char* d = item->defresult != nullptr ? item->defresult : "";
            item->result = d;
            item->len = static_cast<unsigned>(std::strlen(d));
        }
    }
    return LDAP_SUCCESS;
}

// The option returns allocated text that the caller must free, so it is copied first. Empty when
// the library has no message.
std::string diagnostic(LDAP* ld) {
    char* text = nullptr;
    std::string out;
    if (ldap_get_option(ld, LDAP_OPT_DIAGNOSTIC_MESSAGE, &text) == LDAP_OPT_SUCCESS && text != nullptr) {
        out = text;
        ldap_memfree(text);
    }
    return out;
}

}  // namespace

bool saslBind(LDAP* ld, const ConnectParams& p, std::string* error) {
    if (!p.secprops.empty() &&
        ldap_set_option(ld, LDAP_OPT_X_SASL_SECPROPS, const_cast<char*>(p.secprops.c_str())) != LDAP_OPT_SUCCESS) {
        *error = "SASL security properties \"" + p.secprops + "\" are not valid (-O)";
        return false;
    }
    // A null mechanism leaves the choice to libldap, based on what the server offers.
    const char* mech = p.saslMechanism.empty() ? nullptr : p.saslMechanism.c_str();
    Answers answers{&p};
    const char* dn = p.bindDN.empty() ? nullptr : p.bindDN.c_str();
    LDAPMessage* result = nullptr;
    const char* used = nullptr;
    int msgid = 0;
    int rc;
    for (;;) {
        // Without -Q the library writes the client tools' SASL messages to stderr.
        rc = ldap_sasl_interactive_bind(ld, dn, mech, nullptr, nullptr,
                                        p.saslQuiet ? LDAP_SASL_QUIET : LDAP_SASL_AUTOMATIC, interact, &answers, result,
                                        &used, &msgid);
        // The call above has used the previous answer. It is freed and reset so that the next wait
        // starts with no stale message.
        if (result) {
            ldap_msgfree(result);
            result = nullptr;
        }
        if (rc != LDAP_SASL_BIND_IN_PROGRESS)
            break;
        // The limit starts afresh for each answer: with 30 seconds and three round trips, the
        // waits may add up to 90 seconds.
        timeval tv{p.timeoutSeconds, 0};
        int got = ldap_result(ld, msgid, LDAP_MSG_ALL, &tv, &result);
        if (got == 0) {
            *error = "no answer to the SASL bind within " + std::to_string(p.timeoutSeconds) + " s";
            return false;
        }
        if (got < 0 || result == nullptr) {
            // Kept as the reason if the library cannot supply a more exact code.
            int code = LDAP_SERVER_DOWN;
            ldap_get_option(ld, LDAP_OPT_RESULT_CODE, &code);
            *error = "SASL bind failed: " + describeResult(code, diagnostic(ld).c_str());
            return false;
        }
    }
    std::string how = "SASL bind" + std::string(used != nullptr ? " (" + std::string(used) + ")" : std::string());
    // Tested before the general refusal so that the user learns what to supply. The flag alone is
    // no failure: a bind that succeeds without a password passes.
    if (rc != LDAP_SUCCESS && answers.passwordMissing) {
        *error = how + " needs a password: give -w, -W or -y";
        return false;
    }
    if (rc != LDAP_SUCCESS) {
        *error = how + " refused: " + describeResult(rc, diagnostic(ld).c_str());
        return false;
    }
    return true;
}

}  // namespace btcheck
