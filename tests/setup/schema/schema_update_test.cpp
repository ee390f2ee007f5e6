// Merging schema definition files into a server's schema entry.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "setup/schema/LdapSchema.h"

namespace {

TEST(SchemaNames, NameOfADescription) {
    struct Case {
        const char* description;
        const char* name;  // null: none
    };
    const Case cases[] = {
        {"( 2.5.4.3 NAME 'cn' SUP name )", "cn"},
        {"( 1.2 NAME cn SUP name )", "cn"},
        {"( 2.5.4.3 NAME ( 'cn' 'commonName' ) SUP name )", "("},
        {"( 1.2 NAME '' )", ""},
        {"( 1.2 NAME 'cn')", nullptr},  // nothing after the name
        {"( 1.2 SUP name )", nullptr},
        {"( 1.2 XNAME 'x' )", nullptr},
    };
    LdapSchema schema(nullptr);
    for (const Case& c : cases) {
        std::string text = c.description;
        char* name = schema.getSchemaName(&text[0]);
        if (c.name) {
            ASSERT_NE(name, nullptr) << c.description;
            EXPECT_STREQ(name, c.name) << c.description;
        } else {
            EXPECT_EQ(name, nullptr) << c.description;
        }
        std::free(name);
    }
}

TEST(SchemaNames, StandardSchema) {
    struct Case {
        const char* description;
        int standard;
    };
    const Case cases[] = {
        {"( 2.5.4.3 NAME 'cn' DESC 'Standard Attribute' SUP name )", 1},
        {"( 2.5.6.6 NAME 'person' DESC 'Standard ObjectClass' SUP top )", 1},
        {"( 1.2 NAME 'a' DESC 'Standard Attribute' X-ORIGIN 'user defined' )", 0},
        {"( 1.2 NAME 'a' X-ORIGIN 'user defined' )", 0},
        {"( 1.2 NAME 'a' DESC 'standard attribute' )", 0},
        {"( 1.2 NAME 'a' )", 0},
    };
    LdapSchema schema(nullptr);
    for (const Case& c : cases)
        EXPECT_EQ(schema.isStandardSchema(c.description), c.standard) << c.description;
}

}  // namespace
