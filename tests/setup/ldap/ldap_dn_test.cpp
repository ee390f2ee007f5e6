/*
 * Checks joining a null-terminated RDN array from an index onward with a given separator; an index
 * at or past the end, or a null array, gives an empty string.
 */
#include "setup/ldap/LdapDn.h"

#include <gtest/gtest.h>

TEST(LdapDn, JoinRdnsFromAnIndex) {
    char a[] = "cn=a", b[] = "ou=b", c[] = "o=c";
    char* rdns[] = {a, b, c, nullptr};
    EXPECT_EQ(ldapJoinRdns(rdns, 0, ", "), "cn=a, ou=b, o=c");
    EXPECT_EQ(ldapJoinRdns(rdns, 1, ","), "ou=b,o=c");
    EXPECT_EQ(ldapJoinRdns(rdns, 2, ","), "o=c");
    EXPECT_EQ(ldapJoinRdns(rdns, 3, ","), "");
    char* one[] = {a, nullptr};
    EXPECT_EQ(ldapJoinRdns(one, 5, ","), "") << "never reads past the terminating null";
    EXPECT_EQ(ldapJoinRdns(nullptr, 0, ","), "");
}
