// Ldap: what an operation reports beyond its result code: the references
// it was given and did not follow, and a reply refused for its size.
//
// Following one would send the bound identity's password to whatever server
// an entry of the directory names, so no handle of this library chases
// referrals (LDAP_OPT_REFERRALS is off); what was named is kept and logged.
#include "setup/ldap/Ldap.h"

#include <cerrno>
#include <cstdio>

#include "setup/text/ShownText.h"

namespace {

FILE* referenceLog = stderr;

}  // namespace

void ldapSetReferenceLog(FILE* out) { referenceLog = out; }

void Ldap::noteReference(const char* url) const {
    if (!url)
        return;
    references_.emplace_back(url);
    if (referenceLog) {
        std::fprintf(referenceLog, "reference not followed: %s\n", shown(url).c_str());
        std::fflush(referenceLog);
    }
}

int Ldap::outcome(int rc, LDAPMessage* res) const {
    // liblber refuses a message past the sockbuf's maximum with ERANGE;
    // libldap then reports only that the server went away
    if (rc == ldapClassicCode(LDAP_SERVER_DOWN) && errno == ERANGE)
        rc = LDAP_SETUP_REPLY_TOO_LARGE;
    noteReferences(rc, res);
    return rc;
}

void Ldap::noteReferences(int rc, LDAPMessage* res) const {
    LDAP* ld = ld_;
    if (!ld)
        return;
    for (LDAPMessage* m = res ? ldap_first_reference(ld, res) : nullptr; m; m = ldap_next_reference(ld, m)) {
        char** refs = nullptr;
        if (ldap_parse_reference(ld, m, &refs, nullptr, 0) == LDAP_SUCCESS && refs)
            for (char** r = refs; *r; ++r)
                noteReference(*r);
        ldap_memvfree(reinterpret_cast<void**>(refs));
    }
    if (rc != LDAP_REFERRAL)
        return;
    // the referral of the last result, which the synchronous calls keep
    char** refs = nullptr;
    if (ldap_get_option(ld, LDAP_OPT_REFERRAL_URLS, &refs) == LDAP_OPT_SUCCESS && refs) {
        for (char** r = refs; *r; ++r)
            noteReference(*r);
        ldap_memvfree(reinterpret_cast<void**>(refs));
    }
}
