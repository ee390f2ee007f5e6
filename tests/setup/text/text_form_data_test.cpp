/*
 * Checks the decoding of URL-encoded form text: single strings, a whole query split into fields,
 * and the lookup of one variable by name. Splitting at & and = comes before decoding, so an
 * escaped separator ends up as data.
 */
#include "setup/text/FormData.h"
#include "setup/text/HexDecode.h"

#include <gtest/gtest.h>

#include <string>

// Malformed escapes stay as written. In "%%41" the first percent sign is not followed by two hex
// digits and is kept, then %41 becomes A, giving "%A".
TEST(FormDecode, Escapes) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"slapd-a", "slapd-a"}, {"a+b", "a b"},   {"a%2Bb", "a+b"},
        {"%2f%2F", "//"},       {"%41%62", "Ab"}, {"100%", "100%"},  // incomplete escape stays
        {"%4", "%4"},           {"%zz1", "%zz1"},                    // non-hex stays
        {"%%41", "%A"},         {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(formDecoded(c.in), c.out) << c.in;
    // The explicit length 3 is needed, as a string built from the bare literal would end at the
    // NUL.
    EXPECT_EQ(formDecoded("a%00b"), std::string("a\0b", 3));
}

TEST(FormDecode, Fields) {
    // Six pieces lie between the separators, but the empty one in "&&" yields no field, so five
    // remain. "=empty" does count, with an empty name.
    auto v = parseFormData("InstanceName=slapd-a&x=1+2&&flag&=empty&a%3Db=c%26d");
    ASSERT_EQ(v.size(), 5u);
    // The extra parentheses keep the macro from splitting its arguments at the commas inside the
    // template list and braces.
    EXPECT_EQ(v[0], (std::pair<std::string, std::string>{"InstanceName", "slapd-a"}));
    EXPECT_EQ(v[1], (std::pair<std::string, std::string>{"x", "1 2"}));
    EXPECT_EQ(v[2], (std::pair<std::string, std::string>{"flag", ""}));
    EXPECT_EQ(v[3], (std::pair<std::string, std::string>{"", "empty"}));
    EXPECT_EQ(v[4], (std::pair<std::string, std::string>{"a=b", "c&d"}));  // escaped separators are data
    EXPECT_TRUE(parseFormData("").empty());
    EXPECT_EQ(parseFormData("a=1=2")[0].second, "1=2");
}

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
        // Starts out non-empty to prove that a failed lookup clears the value.
        std::string value = "stale";
        EXPECT_EQ(findFormVar(c.data, c.name, value), c.found) << c.label;
        EXPECT_EQ(value, c.value) << c.label;
    }
}
