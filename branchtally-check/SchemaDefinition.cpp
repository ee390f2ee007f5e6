// A tokenizer over "(", ")", quoted strings and bare words, and the few
// fields that matter; every other field is skipped with its value.
#include "branchtally-check/SchemaDefinition.h"

#include <cstring>

namespace btcheck {

namespace {

// Parses a definition in one forward pass: `parseSchemaDefinition` pulls tokens from `Tokens`,
// reads a keyword, then lets `readValue` consume its value. There is no way to step back, so each
// keyword's shape must be known when it is met. The result is built in a local and moved to `*out`
// only once the closing parenthesis is reached, so a failed parse leaves `*out` unchanged.
struct Token {
    enum Kind { Open, Close, Quoted, Word, End, Bad } kind;
    std::string text;
};

// Views the text without owning it, so the text must outlive the tokenizer. Tokens carry copies.
class Tokens {
public:
    explicit Tokens(std::string_view s) : s_(s) {}
    Token next() {
        // "$" separates list items, as in "( cn $ sn )", and is skipped like a blank. strchr also
        // finds the terminator, so a NUL byte is skipped too.
        while (i_ < s_.size() && std::strchr(" \t\r\n$", s_[i_]) != nullptr)
            ++i_;
        if (i_ >= s_.size())
            return {Token::End, {}};
        char c = s_[i_];
        if (c == '(' || c == ')') {
            ++i_;
            return {c == '(' ? Token::Open : Token::Close, {}};
        }
        if (c == '\'') {
            size_t end = s_.find('\'', i_ + 1);
            if (end == std::string_view::npos)
                return {Token::Bad, {}};
            Token t{Token::Quoted, std::string(s_.substr(i_ + 1, end - i_ - 1))};
            i_ = end + 1;
            return t;
        }
        size_t start = i_;
        // Parentheses and quotes end a word without being consumed, so "NAME('cn'" gives NAME,
        // Open and cn.
        while (i_ < s_.size() && std::strchr(" \t\r\n$()'", s_[i_]) == nullptr)
            ++i_;
        return {Token::Word, std::string(s_.substr(start, i_ - start))};
    }

private:
    std::string_view s_;
    size_t i_ = 0;
};

// These keywords stand alone. If one were missing here, `readValue` would swallow the keyword
// after it: in "SINGLE-VALUE SYNTAX 1.2 )", SYNTAX would become a value and the parse would fail
// at ")".
bool isFlag(const std::string& keyword) {
    for (const char* f :
         {"OBSOLETE", "SINGLE-VALUE", "COLLECTIVE", "NO-USER-MODIFICATION", "ABSTRACT", "STRUCTURAL", "AUXILIARY"})
        if (keyword == f)
            return true;
    return false;
}

// One field's value: a word, a quoted string, or a parenthesized list of them.
bool readValue(Tokens* t, std::vector<std::string>* values) {
    Token v = t->next();
    if (v.kind == Token::Word || v.kind == Token::Quoted) {
        values->push_back(v.text);
        return true;
    }
    if (v.kind != Token::Open)
        return false;
    // An empty list succeeds with no values, which is why the caller tests for emptiness. A nested
    // list or the end of the text fails.
    for (Token in = t->next();; in = t->next()) {
        if (in.kind == Token::Close)
            return true;
        if (in.kind != Token::Word && in.kind != Token::Quoted)
            return false;
        values->push_back(in.text);
    }
}

}  // namespace

bool parseSchemaDefinition(std::string_view text, SchemaDefinition* out) {
    Tokens t(text);
    if (t.next().kind != Token::Open)
        return false;
    Token oid = t.next();
    if ((oid.kind != Token::Word && oid.kind != Token::Quoted) || oid.text.empty())
        return false;
    SchemaDefinition d;
    d.oid = oid.text;
    for (Token k = t.next(); k.kind != Token::Close; k = t.next()) {
        if (k.kind != Token::Word)
            return false;  // the end of the text, or a value where a keyword belongs
        if (isFlag(k.text))
            continue;
        std::vector<std::string> values;
        if (!readValue(&t, &values))
            return false;
        // Unknown fields were read only to get past them. For SYNTAX, "1.2.3{64}" is stored as
        // "1.2.3".
        if (k.text == "NAME")
            d.names = std::move(values);
        else if (k.text == "SUP" && !values.empty())
            d.superior = values[0];
        else if (k.text == "SYNTAX" && !values.empty())
            d.syntax = values[0].substr(0, values[0].find('{'));
    }
    *out = std::move(d);
    return true;
}

}  // namespace btcheck
