/*
 * Checks which byte strings are accepted as an instance identifier, which has to be a single path
 * component without control characters, and which texts count as a server root, which has to start
 * with a slash.
 */
#include "setup/util/InstancePath.h"

#include <gtest/gtest.h>

#include <string>

TEST(InstancePath, IdentifierIsOnePathComponent) {
    struct Case {
        std::string id;
        bool ok;
    } cases[] = {
        {"slapd-a", true},
        {"a b", true},
        {"...", true},
        {".hidden", true},
        {"a+b&c", true},
        {"", false},
        {".", false},
        {"..", false},
        {"a/b", false},
        {"/", false},
        {"../x", false},
        {"x/..", false},
        {std::string("a\0b", 3), false},
        {"a\nb", false},
        {"a\x7f", false},
        {"\tx", false},
    };
    // The length is passed separately so that the identifier with an embedded NUL is judged on its
    // three bytes; read as a C string it would be just "a".
    for (const auto& c : cases)
        EXPECT_EQ(isInstanceId(c.id.data(), c.id.size()), c.ok) << '"' << c.id << '"';
    EXPECT_FALSE(isInstanceId(nullptr, 0));
    EXPECT_TRUE(isServerRoot("/srv/root"));
    EXPECT_FALSE(isServerRoot("srv/root"));
    EXPECT_FALSE(isServerRoot(""));
    EXPECT_FALSE(isServerRoot(nullptr));
}
