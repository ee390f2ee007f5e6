/*
 * Checks findFormVar against a table of URL-encoded form strings, comparing both its result and
 * the value it leaves in the output argument.
 */
#include "remover/FormVar.h"

#include <gtest/gtest.h>

#include <string>

TEST(FormVar, FirstVariableOfTheNameDecodedInWhole) {
    struct Case {
        const char* label;
        std::string data, name;
        bool found;
        std::string value;
    } cases[] = {
        {"plain", "InstanceName=slapd-a", "InstanceName", true, "slapd-a"},
        {"first wins", "InstanceName=one&InstanceName=two", "InstanceName", true, "one"},
        {"among others", "x=1&&InstanceName=a+b%2Fc&y", "InstanceName", true, "a b/c"},
        {"NUL kept", "id=a%00b", "id", true, std::string("a\0b", 3)},
        {"escaped name", "Instance%4Eame=x", "InstanceName", true, "x"},
        {"no equals sign", "flag&InstanceName", "InstanceName", true, ""},
        {"equals sign in value", "a=1=2", "a", true, "1=2"},
        {"escapes that stay", "v=100%&w=%4&z=%zz1", "v", true, "100%"},
        {"incomplete escape at the end", "w=%4", "w", true, "%4"},
        {"non-hex escape", "z=%zz1", "z", true, "%zz1"},
        {"names are exact", "instancename=x", "InstanceName", false, ""},
        {"escaped separator is data", "a%3Db=c%26d", "a=b", true, "c&d"},
        {"empty data", "", "InstanceName", false, ""},
    };
    for (const auto& c : cases) {
        // Starting from "stale" shows that the value is always written: a name that is not found
        // has to leave it empty, not untouched.
        std::string value = "stale";
        // Splitting comes before decoding: a%3Db=c%26d divides at its one raw equals sign, and
        // only then do the parts become a=b and c&d.
        EXPECT_EQ(findFormVar(c.data, c.name, value), c.found) << c.label;
        EXPECT_EQ(value, c.value) << c.label;
    }
}
