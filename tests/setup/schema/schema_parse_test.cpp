// Reading schema definition files into description texts.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "setup/schema/LdapSchema.h"

namespace {

// What one nextEntry call left behind, copied into strings so that the next call cannot change it.
struct Definition {
    int result;
    std::string type, name, value;
};

// Feeds `text` to a parser and collects every definition up to the end.
class Reader {
public:
    // The stream reads straight from text_, so the member must live as long as the parser uses it.
    // It is declared before schema_ and therefore destroyed after it.
    explicit Reader(const std::string& text) : text_(text), schema_(nullptr) {
        // fmemopen refuses an empty buffer; a lone NUL reads as one byte, so
        // use /dev/null for the empty file.
        FILE* f = text_.empty() ? std::fopen("/dev/null", "r") : fmemopen(text_.data(), text_.size(), "r");
        schema_.attachInput(f);
        // Marks the buffers so that a test can tell an output that was not written from one that
        // was emptied.
        std::strcpy(type_, "unset-type");
        std::strcpy(name_, "unset-name");
        std::strcpy(value_, "unset-value");
    }
    // The buffers are not reset between calls, so an output that the parser leaves alone still
    // shows the text of the definition before.
    Definition next() {
        int r = schema_.nextEntry(type_, name_, value_);
        return {r, type_, name_, value_};
    }
    LdapSchema& schema() { return schema_; }

private:
    std::string text_;
    LdapSchema schema_;
    char type_[LdapSchema::TYPE_SIZE];
    char name_[LdapSchema::NAME_SIZE];
    char value_[LdapSchema::VALUE_SIZE];
};

const std::string kCis = "1.3.6.1.4.1.1466.115.121.1.15";

struct AttributeCase {
    const char* line;
    int result;
    std::string name;
    std::string value;
    std::string printed;
};

// The first word after the keyword is the name, and further words before the OID are dropped: one
// silently, more with a printed notice that gives their positions, counted from 0. An OID word
// like "12x" gives way to the name plus "-oid". Ten words are still accepted and eleven are
// refused. Values are compared exactly, including the two blanks after SINGLE-VALUE.
TEST(SchemaParse, AttributeLines) {
    const std::vector<AttributeCase> cases = {
        {"attribute myAttr 1.2.3.4 cis single", 1, "myAttr",
         "( 1.2.3.4 NAME 'myAttr' SYNTAX '" + kCis + "' SINGLE-VALUE  )", ""},
        {"attribute a 1.2 cis", 1, "a", "( 1.2 NAME 'a' SYNTAX '" + kCis + "' )", ""},
        {"attribute a a-oid bin", 1, "a", "( a-oid NAME 'a' SYNTAX '1.3.6.1.4.1.1466.115.121.1.5' )", ""},
        {"attribute a 12x cis", 1, "a", "( a-oid NAME 'a' SYNTAX '" + kCis + "' )", ""},
        // three words: the name doubles as the OID word
        {"attribute a cis", 1, "a", "( a-oid NAME 'a' SYNTAX '" + kCis + "' )", ""},
        {"attribute a 1.2 mySyntax", 1, "a", "( 1.2 NAME 'a' SYNTAX 'mySyntax' )", ""},
        {"  Attribute\tA  1.2 \t TEL SINGLE  ", 1, "A",
         "( 1.2 NAME 'A' SYNTAX '1.3.6.1.4.1.1466.115.121.1.50' SINGLE-VALUE  )", ""},
        {"attribute a b 1.2 cis", 1, "a", "( 1.2 NAME 'a' SYNTAX '" + kCis + "' )", ""},
        {"attribute a b c 1.2 cis", 1, "a", "( 1.2 NAME 'a' SYNTAX '" + kCis + "' )",
         "Multi alias ???? (2-3) : attribute a b c 1.2 cis\n"},
        {"attribute a b c d e f 1.2 cis single", 1, "a", "( 1.2 NAME 'a' SYNTAX '" + kCis + "' SINGLE-VALUE  )",
         "Multi alias ???? (2-6) : attribute a b c d e f 1.2 cis single\n"},
        {"attribute a b c d e f g 1.2 cis single", 0, "unset-name", "", "Too much element to define attribute\n"},
        {"attribute a", 0, "unset-name", "", "Parsing error on line: attribute a\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        Reader r(std::string(c.line) + "\n");
        // Capturing covers just this one call, so the text compared is what the parser printed for
        // this line.
        testing::internal::CaptureStdout();
        Definition d = r.next();
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed);
        EXPECT_EQ(d.result, c.result);
        // The type is expected even for refused lines, where the result is 0, the value is empty
        // and the name keeps its marker.
        EXPECT_EQ(d.type, "attributetypes");
        EXPECT_EQ(d.name, c.name);
        EXPECT_EQ(d.value, c.value);
    }
}

struct BlockCase {
    const char* what;
    std::string text;
    std::string value;
};

// A list of names runs on across lines as long as each name ends with a comma, so "cn,\nsn" gives
// both. In "requires cn sn" the list ends at cn, and the expected text has neither sn nor a MAY
// part. Without an oid line the name plus "-oid" is used.
TEST(SchemaParse, ObjectClassBlocks) {
    const std::vector<BlockCase> cases = {
        {"typical", "objectclass myPerson\noid 1.2.3.4\nsuperior person\nrequires\ncn,\nsn\nallows\ndescription\n\n",
         "( 1.2.3.4 NAME 'myPerson' SUP 'person' MUST ( cn $ sn ) MAY ( description ) )"},
        {"no oid", "ObjectClass myPerson\nrequires cn\n\n", "( myPerson-oid NAME 'myPerson' MUST ( cn ) )"},
        {"values on one line end at the first word without comma",
         "objectclass x\noid 1.2\nrequires cn sn\nallows d\n\n", "( 1.2 NAME 'x' MUST ( cn ) )"},
        {"comment inside, end of file without blank line or newline",
         "objectclass x\n oid 1.2\n# allows nothing\nallows a,\n\tb,  c", "( 1.2 NAME 'x' MAY ( a $ b $ c ) )"},
        {"blank line of white space ends the block", "objectclass x\noid 1.2\n \t\nallows a\n", "( 1.2 NAME 'x' )"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Reader r(c.text);
        Definition d = r.next();
        EXPECT_EQ(d.result, 1);
        EXPECT_EQ(d.type, "objectclasses");
        EXPECT_EQ(d.value, c.value);
    }
}

TEST(SchemaParse, WalksAFileDefinitionByDefinition) {
    Reader r("# schema of the sample product\n"
             "\n"
             "attribute first 1.1 cis\n"
             "   \n"
             "objectclass sample\n"
             "oid 1.5\n"
             "attribute swallowed 1.3 int\n"
             "\n"
             "  # not a comment: does not start with the mark\n"
             "attribute last 1.4 dn single\n");
    // Missing output buffers: nothing is read.
    EXPECT_EQ(r.schema().nextEntry(nullptr, nullptr, nullptr), 0);
    Definition d = r.next();
    EXPECT_EQ(d.name, "first");
    d = r.next();
    EXPECT_EQ(d.type, "objectclasses");
    EXPECT_EQ(d.name, "sample");
    // The attribute line without a blank line before it became two keywords.
    EXPECT_EQ(d.value, "( 1.5 NAME 'sample' )");
    // The indented mark line is taken as a definition that cannot be understood. It gives result 1
    // with an empty value, so a caller must look at the value as well and not take this for the
    // end of the file.
    d = r.next();
    EXPECT_EQ(d.result, 1);
    EXPECT_EQ(d.value, "");
    EXPECT_EQ(d.type, "objectclasses");  // left from the definition before
    EXPECT_EQ(d.name, "sample");
    d = r.next();
    EXPECT_EQ(d.name, "last");
    EXPECT_EQ(d.value, "( 1.4 NAME 'last' SYNTAX '1.3.6.1.4.1.1466.115.121.1.12' SINGLE-VALUE  )");
    d = r.next();
    EXPECT_EQ(d.result, 0);
    EXPECT_EQ(d.name, "last");  // end of file leaves the outputs alone
    EXPECT_EQ(d.value, "( 1.4 NAME 'last' SYNTAX '1.3.6.1.4.1.1466.115.121.1.12' SINGLE-VALUE  )");

    Reader empty("");
    EXPECT_EQ(empty.next().result, 0);
    // Comments and blank lines alone reach the end of the file without writing any output.
    Reader comments("# only\n\n#comments\n");
    EXPECT_EQ(comments.next().value, "unset-value");
}

TEST(SchemaParse, LongLinesAreCutAtTheBuffer) {
    // The most characters of a line that the parser is expected to keep, two fewer than its buffer
    // has.
    const size_t keep = LdapSchema::LINE_SIZE - 2;
    const std::string head = "attribute a 1.2 ";
    // A syntax word that ends the line exactly at the limit, and one past it.
    std::string exact = head + std::string(keep - head.size(), 's');
    Reader r(exact + "\n" + exact + "t\n");
    Definition d = r.next();
    EXPECT_EQ(d.value, "( 1.2 NAME 'a' SYNTAX '" + std::string(keep - head.size(), 's') + "' )");
    // This line is one character longer and loses its final t, so both lines give the same value.
    d = r.next();
    EXPECT_EQ(d.value, "( 1.2 NAME 'a' SYNTAX '" + std::string(keep - head.size(), 's') + "' )");

    // The dropped rest of a long comment is not read as a line of its own.
    Reader comment("#" + std::string(3000, 'x') + " attribute x 1.9 cis\nattribute b 1.2 cis\n");
    d = comment.next();
    EXPECT_EQ(d.name, "b");
}

TEST(SchemaParse, TextsTooLongForTheBuffersAreRefused) {
    // A name that the 100-byte name buffer cannot hold.
    Reader longName("attribute " + std::string(LdapSchema::NAME_SIZE, 'n') + " 1.2 cis\nattribute b 1.3 cis\n");
    // Refusing a name gives result 1 with empty name and value, and the parser goes on with the
    // next line as usual.
    Definition d = longName.next();
    EXPECT_EQ(d.result, 1);
    EXPECT_EQ(d.name, "");
    EXPECT_EQ(d.value, "");
    EXPECT_EQ(longName.next().name, "b");

    // An object class block that never ends, with far more allowed names than
    // the description can hold.
    std::string text = "objectclass big\noid 1.2\nallows\n";
    for (int i = 0; i < 20000; ++i)
        text += "attr" + std::to_string(i) + ",\n";
    Reader big(text);
    d = big.next();
    EXPECT_EQ(d.result, 1);
    EXPECT_EQ(d.name, "big");
    EXPECT_EQ(d.value, "");
    // The refused block was still read to its end, so no leftover names turn up as another
    // definition.
    EXPECT_EQ(big.next().result, 0);

    // One that just fits is kept.
    std::string fits = "objectclass fit\noid 1.2\nallows\n";
    std::string allowed;
    // Builds the file text and the expected list side by side: "a0,", "a1," in the file become "a0
    // $ a1" in the value. It stops once the list reaches 1900 characters.
    for (int i = 0; allowed.size() < 1900; ++i) {
        fits += "a" + std::to_string(i) + ",\n";
        allowed += (i ? " $ a" : "a") + std::to_string(i);
    }
    // The last name has no comma, which ends the list.
    fits += "z\n";
    allowed += " $ z";
    Reader fit(fits);
    EXPECT_EQ(fit.next().value, "( 1.2 NAME 'fit' MAY ( " + allowed + " ) )");
}

TEST(SchemaParse, FormValueAndSyntaxTable) {
    LdapSchema schema(nullptr);
    char value[LdapSchema::VALUE_SIZE] = "before";
    NVPair fields;
    fields.set("oid", "1.2");
    char attributeTypes[] = "AttributeTypes";
    char other[] = "matchingRules";
    // A type that is not handled gives 0. A handled one gives 1 even when the name is missing and
    // the value stays untouched, so 1 alone does not mean that a text was written.
    EXPECT_EQ(schema.formValue(other, &fields, value), 0);
    EXPECT_EQ(schema.formValue(attributeTypes, &fields, value), 1);
    EXPECT_STREQ(value, "before");  // no name: nothing written
    // For attribute types the name comes from the "Attribute" field, and the description can do
    // without a syntax.
    fields.set("Attribute", "x");
    EXPECT_EQ(schema.formValue(attributeTypes, &fields, value), 1);
    EXPECT_STREQ(value, "( 1.2 NAME 'x' )");

    // The whole table, in search order, ended by a null pair.
    const char* const table[][2] = {
        {"cis", "1.3.6.1.4.1.1466.115.121.1.15"}, {"telephone", "1.3.6.1.4.1.1466.115.121.1.50"},
        {"tel", "1.3.6.1.4.1.1466.115.121.1.50"}, {"dn", "1.3.6.1.4.1.1466.115.121.1.12"},
        {"ces", "1.3.6.1.4.1.1466.115.121.1.26"}, {"integer", "1.3.6.1.4.1.1466.115.121.1.27"},
        {"int", "1.3.6.1.4.1.1466.115.121.1.27"}, {"binary", "1.3.6.1.4.1.1466.115.121.1.5"},
        {"bin", "1.3.6.1.4.1.1466.115.121.1.5"},
    };
    size_t i = 0;
    for (; SyntaxToOID[i][0]; ++i) {
        // Fatal, because a longer SyntaxToOID would make the next lines read past the end of the
        // expected table. The check after the loop catches one that is too short.
        ASSERT_LT(i, std::size(table));
        EXPECT_STREQ(SyntaxToOID[i][0], table[i][0]);
        EXPECT_STREQ(SyntaxToOID[i][1], table[i][1]);
        EXPECT_STREQ(LdapSchema::syntaxToOID(table[i][0]), table[i][1]);
    }
    EXPECT_EQ(i, std::size(table));
    EXPECT_EQ(SyntaxToOID[i][1], nullptr);

    EXPECT_STREQ(schema.syntaxToOID("CIS"), kCis.c_str());
    EXPECT_STREQ(schema.syntaxToOID("Int"), "1.3.6.1.4.1.1466.115.121.1.27");
    EXPECT_STREQ(schema.syntaxToOID("telephone"), "1.3.6.1.4.1.1466.115.121.1.50");
    // Letter case does not matter, but the whole word must match: "cisx" is not found although it
    // begins with "cis".
    EXPECT_EQ(schema.syntaxToOID("cisx"), nullptr);
    EXPECT_EQ(schema.syntaxToOID(nullptr), nullptr);
}

}  // namespace
