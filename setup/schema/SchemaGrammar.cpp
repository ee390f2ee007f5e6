/*
 * Splits a schema description into keyword and value terms in one forward pass. schemaTerms()
 * consumes the opening parenthesis and the OID, then reads a keyword and its values in turn until
 * the closing parenthesis, with isFlag() deciding whether a keyword takes values. The first
 * violation gives up the whole parse, so a caller gets the complete list or none. schemaValues()
 * then searches such a list.
 */
#include "setup/schema/SchemaGrammar.h"

#include <cstring>
#include <strings.h>

namespace {

// Keywords that stand alone: RFC 4512's flags of attribute types and
// object classes.
const char* const kFlags[] = {"OBSOLETE", "SINGLE-VALUE", "COLLECTIVE", "NO-USER-MODIFICATION",
                              "ABSTRACT", "STRUCTURAL",   "AUXILIARY"};

bool isFlag(const std::string& word) {
    for (const char* f : kFlags)
        if (strcasecmp(word.c_str(), f) == 0)
            return true;
    return false;
}

// A cursor over the caller's text, which is not copied and must outlive the reader.
class Reader {
public:
    explicit Reader(const char* text) : p_(text) {}

    void skipBlanks() {
        while (*p_ == ' ' || *p_ == '\t' || *p_ == '\n' || *p_ == '\r')
            ++p_;
    }
    bool at(char c) {
        skipBlanks();
        return *p_ == c;
    }
    bool take(char c) {
        if (!at(c))
            return false;
        ++p_;
        return true;
    }
    bool atEnd() {
        skipBlanks();
        return *p_ == '\0';
    }

    // A word or a quoted string; false at a parenthesis, the end, or an
    // unterminated quote.
    bool value(std::string& out) {
        skipBlanks();
        out.clear();
        if (*p_ == '\'') {
            const char* end = std::strchr(p_ + 1, '\'');
            if (!end)
                return false;
            out.assign(p_ + 1, end);
            p_ = end + 1;
            return true;
        }
        const char* start = p_;
        while (*p_ && *p_ != ' ' && *p_ != '\t' && *p_ != '\n' && *p_ != '\r' && *p_ != '(' && *p_ != ')' &&
               *p_ != '\'')
            ++p_;
        out.assign(start, p_);
        // An empty word means the cursor stands at a parenthesis or the end. Failing then keeps
        // the loops of values() and schemaTerms() from running on without progress.
        return p_ > start;
    }

    // One value or a parenthesised list of them, into `values`.
    bool values(std::vector<std::string>& values) {
        std::string one;
        if (!take('(')) {
            if (!value(one))
                return false;
            values.push_back(one);
            return true;
        }
        while (!take(')')) {
            if (!value(one))
                return false;
            values.push_back(one);
        }
        return true;
    }

private:
    const char* p_;
};

}  // namespace

std::optional<std::vector<SchemaTerm>> schemaTerms(const char* description) {
    if (!description)
        return std::nullopt;
    Reader in(description);
    std::string oid;
    if (!in.take('(') || !in.value(oid))
        return std::nullopt;
    std::vector<SchemaTerm> terms;
    while (!in.take(')')) {
        SchemaTerm term;
        // a keyword is a bare word, never a quoted string
        if (in.at('\'') || !in.value(term.keyword))
            return std::nullopt;
        // A keyword not in kFlags must be followed by values. In "( 1.2 NAME 'cn' SINGLE-VALUE )"
        // NAME gets "cn" and SINGLE-VALUE nothing; a flag absent from kFlags would take the next
        // keyword as its value.
        if (!isFlag(term.keyword) && !in.values(term.values))
            return std::nullopt;
        terms.push_back(std::move(term));
    }
    if (!in.atEnd())
        return std::nullopt;
    return terms;
}

const std::vector<std::string>* schemaValues(const std::vector<SchemaTerm>& terms, const char* keyword) {
    // The result points into `terms` and is valid only as long as that vector is. A flag that is
    // present gives an empty list, not null.
    for (const SchemaTerm& t : terms)
        if (strcasecmp(t.keyword.c_str(), keyword) == 0)
            return &t.values;
    return nullptr;
}
