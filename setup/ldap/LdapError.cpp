/*
 * Turns libldap's negative client-side codes into classic numbers, and back again to find their
 * texts: -1 becomes 81, and codeText(81) asks libldap about -1, so the two ranges must stay
 * matched.
 */
#include "setup/ldap/LdapError.h"

#include <cstdio>
#include <ldap.h>
#include <string>

int ldapClassicCode(int rc) {
    // -1 (server down) .. -17 (referral limit) are 81 .. 97 in the classic API
    if (rc <= -1 && rc >= -17)
        return 80 - rc;
    return rc;
}

const char* LdapError::codeText(int code) {
    // 80 is passed on as it is, since the conversion starts at 81.
    if (code >= 81 && code <= 97)
        return ldap_err2string(80 - code);
    return ldap_err2string(code);
}

LdapError::LdapError() : code_(0), message_("") {}

LdapError::LdapError(int code, const char* detail) : code_(code) {
    std::string text = codeText(code);
    text += ".";
    if (detail)
        text += detail;
    message_ = text.c_str();
}

LdapError& LdapError::operator=(const LdapError& other) {
    // Assigning an error to itself must not copy the message onto itself.
    if (this != &other) {
        code_ = other.code_;
        message_ = other.message_;
    }
    return *this;
}

LdapError& LdapError::operator=(int code) {
    code_ = code;
    message_ = codeText(code);
    return *this;
}

const LdapError& LdapError::print(std::ostream&) const { return print(stdout); }

const LdapError& LdapError::print(FILE*) const {
    if (code_ != 0) {
        std::printf("-------- Ldap Error Information --------\n");
        std::printf(" Error Code:       %d\n", code_);
        // printf needs a real string for %s, so a null buffer prints as empty.
        std::printf(" Error Message:    %s\n", message_.data() ? message_.data() : "");
    }
    return *this;
}
