/*
 * Checks how a server root path becomes an LDAP search filter, with the characters that have a
 * meaning in filters escaped as a backslash and two hex digits.
 */
#include "setup/topology/AdminGroupFilter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

TEST(FormAdminGroupFilter, EscapesFilterMetacharacters) {
    struct Case {
        const char* root;
        const char* filter;
    };
    // In the third row ( becomes \28, ) becomes \29, * becomes \2a and the backslash itself \5c;
    // the C++ literals double each backslash.
    const Case cases[] = {
        {"/opt/servers", "(&(objectclass=qvAdminGroup)(qvConfigRoot=/opt/servers))"},
        {"", "(&(objectclass=qvAdminGroup)(qvConfigRoot=))"},
        {"/srv/a(b)*c\\d", "(&(objectclass=qvAdminGroup)(qvConfigRoot=/srv/a\\28b\\29\\2ac\\5cd))"},
        // a whole injected filter stays one assertion value
        {"*)(objectclass=*", "(&(objectclass=qvAdminGroup)(qvConfigRoot=\\2a\\29\\28objectclass=\\2a))"},
        // bytes outside ASCII pass unchanged
        {"/srv/\xc3\xa9t\xc3\xa9", "(&(objectclass=qvAdminGroup)(qvConfigRoot=/srv/\xc3\xa9t\xc3\xa9))"},
    };
    for (const Case& c : cases) {
        char* filter = formAdminGroupFilter(c.root);
        ASSERT_NE(filter, nullptr) << c.root;
        EXPECT_STREQ(filter, c.filter) << c.root;
        // The filter is a C heap string that the caller frees.
        free(filter);
    }
}

TEST(FormAdminGroupFilter, NullGivesNull) { EXPECT_EQ(formAdminGroupFilter(nullptr), nullptr); }

}  // namespace
