#include "setup/ldap/LdapError.h"
#include "setup/ldap/LdapUrlCheck.h"

#include <gtest/gtest.h>

#include <ldap.h>

#include <string>

// Whether a URL names a port, read as libldap reads the URL: the host and
// port text ends at the first "/" (at "?" without one), "#" included in it.
TEST(LdapUrlPort, NamedPortAndRange) {
    struct Case {
        const char* url;
        int named;     // ldapUrlNamedPort
        bool inRange;  // ldapUrlPortInRange
        int check;     // ldapCheckUrl
    } cases[] = {
        {"ldap://h:389/o=x", 389, true, 0},
        {"ldaps://h:65535", 65535, true, 0},
        {"ldap://[::1]:636/", 636, true, 0},
        {"ldap://h/o=x", 0, true, LDAP_SETUP_BAD_URL},
        {"ldap://h:0/", 0, false, LDAP_SETUP_BAD_URL},
        {"ldap://h:65536/", 0, false, LDAP_SETUP_BAD_URL},
        {"ldap://h:4294967685/", 0, false, LDAP_SETUP_BAD_URL},
        // outside 1 to 65535: no port, and refused
        {"ldap://h:123456/", 0, false, LDAP_SETUP_BAD_URL},
        // no fragment in an LDAP URL: "389#f" is not a port
        {"ldap://h:389#f", 0, false, LDAP_SETUP_BAD_URL},
        {"ldap://[::1]:389#f/", 0, false, LDAP_SETUP_BAD_URL},
        // the parser takes "h#" and "h?x" for the host and wraps the port
        // to 389; the text check sees the same port
        {"ldap://h#:4294967685/", 0, false, LDAP_SETUP_BAD_URL},
        {"ldap://h?x:4294967685/", 0, false, LDAP_SETUP_BAD_URL},
        {"ldap://h#f:389/", 389, true, 0},
        // without "/" the host text ends at "?"
        {"ldap://h:389?cn", 389, true, 0},
        {"ldap://h/o=x?cn:1", 0, true, LDAP_SETUP_BAD_URL},
        // the first ":" starts the port, as in the parser
        {"ldap://h:1:389/", 0, false, LDAP_SETUP_BAD_URL},
        {"no scheme:389", 0, true, LDAP_SETUP_BAD_URL},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ldapUrlNamedPort(c.url), c.named) << c.url;
        EXPECT_EQ(ldapUrlPortInRange(c.url), c.inRange) << c.url;
        LDAPURLDesc* desc = reinterpret_cast<LDAPURLDesc*>(1);
        EXPECT_EQ(ldapCheckUrl(c.url, &desc), c.check) << c.url;
        EXPECT_EQ(desc != nullptr, c.check == 0) << c.url;
        if (desc != nullptr) {
            EXPECT_EQ(desc->lud_port, c.named) << c.url;
            ldap_free_urldesc(desc);
        }
    }
    EXPECT_EQ(ldapUrlNamedPort(nullptr), 0);
    EXPECT_TRUE(ldapUrlPortInRange(nullptr));
}

// A fail-over list: each server after a blank outside brackets is checked
// on its own, however many blanks stand between them.
TEST(LdapUrlPort, EachServerOfAFailoverList) {
    struct Case {
        const char* url;
        bool inRange;
    } cases[] = {
        {"ldap://h1:389 h2:390/o=x", true},
        {"ldap://h1:389  h2:390/o=x", true},
        {"ldap://h1:389 h2:390 /o=x", true},
        {"ldap://h1:389 [::1]:636/", true},
        {"ldap://h1:389 h2:99999/", false},
        {"ldap://h1:99999  h2:389/", false},
        {"ldap://h1:389 h2:0/", false},
        {"ldap://h1: h2:389/", false},
        // a blank after the only server starts no second one: the port
        // text "389 " is no port
        {"ldap://h1:389 /o=x", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ldapUrlPortInRange(c.url), c.inRange) << c.url;
}

TEST(LdapUrlEscape, KeepsUnreservedAndTheGivenCharacters) {
    EXPECT_EQ(ldapUrlEscape("a-b._~Z9"), "a-b._~Z9");
    EXPECT_EQ(ldapUrlEscape("/run/s d?#%"), "%2Frun%2Fs%20d%3F%23%25");
    EXPECT_EQ(ldapUrlEscape("o=x,c=y", "=,"), "o=x,c=y");
    EXPECT_EQ(ldapUrlEscape(std::string("\xc3\xa9\0", 3)), "%C3%A9%00");
}
