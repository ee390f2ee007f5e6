// Reading RFC 4512 descriptions far enough to find names, syntaxes and
// superiors.
#include "plugins/branchtally/core/SchemaCheck.h"

#include <strings.h>

#include <cctype>

namespace branchtally::core {

namespace {

// "(", ")", a quoted text (quotes dropped) or a bare word.
std::vector<std::string> tokens(const std::string& text, std::vector<bool>* quoted) {
    // *quoted grows in step with the result, one flag per token, so that a quoted "(" or "NAME"
    // can be told from a real one. For example, ( 1.2 NAME 'a b' ) gives five tokens, of which
    // only "a b" is flagged.
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i < text.size()) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (std::isspace(c)) {
            ++i;
        } else if (c == '(' || c == ')') {
            out.emplace_back(1, static_cast<char>(c));
            quoted->push_back(false);
            ++i;
        } else if (c == '\'') {
            std::size_t end = text.find('\'', i + 1);
            // An unclosed quote takes the rest of the text. The last token is then a quoted one,
            // which makes parseSchemaItem() refuse the description.
            if (end == std::string::npos)
                end = text.size();
            out.push_back(text.substr(i + 1, end - i - 1));
            quoted->push_back(true);
            i = end + 1;
        } else {
            std::size_t end = i;
            while (end < text.size() && !std::isspace(static_cast<unsigned char>(text[end])) && text[end] != '(' &&
                   text[end] != ')' && text[end] != '\'')
                ++end;
            out.push_back(text.substr(i, end - i));
            quoted->push_back(false);
            i = end;
        }
    }
    return out;
}

// The value(s) after a keyword: one token, or a parenthesised list ("$" dropped).
std::vector<std::string> valuesAt(const std::vector<std::string>& t, const std::vector<bool>& q, std::size_t* i) {
    // On return *i stands on the last token used, the closing parenthesis for a list, so the
    // caller's own loop step moves past it. "( top $ person )" gives top and person.
    std::vector<std::string> values;
    if (*i >= t.size())
        return values;
    if (t[*i] == "(" && !q[*i]) {
        for (++*i; *i < t.size() && !(t[*i] == ")" && !q[*i]); ++*i)
            if (t[*i] != "$" || q[*i])
                values.push_back(t[*i]);
        return values;
    }
    values.push_back(t[*i]);
    return values;
}

bool isNamed(const SchemaItem& item, const std::string& name) {
    if (strcasecmp(item.oid.c_str(), name.c_str()) == 0)
        return true;
    for (auto& n : item.names)
        if (strcasecmp(n.c_str(), name.c_str()) == 0)
            return true;
    return false;
}

// The pointer leads into items, so the vector must outlive it and stay unchanged. The first match
// wins.
const SchemaItem* findItem(const std::vector<SchemaItem>& items, const std::string& name) {
    for (auto& item : items)
        if (isNamed(item, name))
            return &item;
    return nullptr;
}

// Descriptions that cannot be parsed are left out without a message; a name defined only there is
// later reported as missing from the schema.
std::vector<SchemaItem> parseAll(const std::vector<std::string>& descriptions) {
    std::vector<SchemaItem> items;
    for (auto& d : descriptions) {
        SchemaItem item;
        if (parseSchemaItem(d, &item))
            items.push_back(std::move(item));
    }
    return items;
}

// The syntax an attribute type has, its own or inherited (bounded: a loop of
// superiors has none).
std::string syntaxOf(const std::vector<SchemaItem>& types, const SchemaItem* item) {
    for (int depth = 0; item != nullptr && depth < 32; ++depth) {
        if (!item->syntax.empty())
            return item->syntax;
        if (item->sup.empty())
            return std::string();
        // A superior that is not in the list gives null and ends the loop, so the syntax comes
        // back empty, as it does when no type in the chain has one.
        item = findItem(types, item->sup);
    }
    return std::string();
}

}  // namespace

bool parseSchemaItem(const std::string& description, SchemaItem* out) {
    std::vector<bool> q;
    std::vector<std::string> t = tokens(description, &q);
    // The shortest description accepted is "(", an OID and ")", all unquoted. The size test comes
    // first because the others index into the tokens.
    if (t.size() < 3 || t.front() != "(" || q.front() || t.back() != ")" || q.back() || q[1])
        return false;
    SchemaItem item;
    item.oid = t[1];
    for (std::size_t i = 2; i + 1 < t.size(); ++i) {
        // Skips quoted text, so a description such as DESC 'SUP' is not taken for the keyword.
        if (q[i])
            continue;
        const std::string& word = t[i];
        if (word == "NAME" || word == "SYNTAX" || word == "SUP") {
            ++i;
            std::vector<std::string> values = valuesAt(t, q, &i);
            if (values.empty())
                continue;
            if (word == "NAME") {
                item.names = values;
            } else if (word == "SUP") {
                // syntaxOf() follows this single superior, while classAndSubclasses() needs the
                // full list because a class may have several.
                item.sup = values.front();
                item.sups = values;
            } else {
                std::string syntax = values.front();
                // Drops a length bound: "1.2.3{64}" becomes "1.2.3". Without a brace, find()
                // returns npos and the whole text is kept.
                item.syntax = syntax.substr(0, syntax.find('{'));
            }
        }
    }
    *out = std::move(item);
    return true;
}

// Collects the class and everything below it by repeated passes, then returns their OIDs and
// names. The pointers in found lead into classes, which must not change after parsing. The result
// may hold the same name twice.
std::vector<std::string> classAndSubclasses(const std::string& name, const std::vector<std::string>& objectClasses) {
    std::vector<SchemaItem> classes = parseAll(objectClasses);
    std::vector<const SchemaItem*> found;
    if (const SchemaItem* top = findItem(classes, name))
        found.push_back(top);
    // Grows until no class names a found one as superior (a loop adds nothing twice).
    for (bool grew = true; grew;) {
        // One pass is not enough when a subclass is listed before its superior. With c (SUP b)
        // listed before b (SUP a), a search for a finds b in the first pass and c in the second.
        grew = false;
        for (const SchemaItem& c : classes) {
            bool have = false;
            for (const SchemaItem* f : found)
                have = have || f == &c;
            if (have)
                continue;
            for (const std::string& sup : c.sups) {
                bool below = false;
                for (const SchemaItem* f : found)
                    below = below || isNamed(*f, sup);
                if (below) {
                    // Appending may move the contents of found, which is fine here because the
                    // loops over it have ended.
                    found.push_back(&c);
                    grew = true;
                    break;
                }
            }
        }
    }
    // The given name is in the result even when the schema does not know it; it is then the only
    // one.
    std::vector<std::string> names = {name};
    for (const SchemaItem* f : found) {
        names.push_back(f->oid);
        names.insert(names.end(), f->names.begin(), f->names.end());
    }
    return names;
}

// Needs no schema. Returns the first problem found, or an empty string when all three names are
// set.
std::string checkSettingNames(const Settings& s) {
    if (s.counterAttribute.empty())
        return "counterAttribute=: the name is empty";
    if (s.counterObjectClass.empty())
        return "counterObjectClass=: the name is empty";
    if (s.requiredObjectClass.empty())
        return "requiredObjectClass=: the name is empty";
    return std::string();
}

// Reports only the first problem, in the order empty names, attribute, its syntax, then the two
// classes. An empty string means the settings passed.
std::string checkSettings(const Settings& s, const std::vector<std::string>& attributeTypes,
                          const std::vector<std::string>& objectClasses) {
    std::string names = checkSettingNames(s);
    if (!names.empty())
        return names;
    std::vector<SchemaItem> types = parseAll(attributeTypes);
    std::vector<SchemaItem> classes = parseAll(objectClasses);
    const SchemaItem* attribute = findItem(types, s.counterAttribute);
    if (attribute == nullptr)
        return "counterAttribute=" + s.counterAttribute + ": no such attribute type in the server's schema";
    // The syntax may be inherited, so an attribute type without its own SYNTAX passes if the
    // nearest superior that has one is INTEGER.
    std::string syntax = syntaxOf(types, attribute);
    if (syntax != kIntegerSyntax)
        return "counterAttribute=" + s.counterAttribute + ": its syntax is " + (syntax.empty() ? "unknown" : syntax) +
               ", not INTEGER (" + kIntegerSyntax + ")";
    if (findItem(classes, s.counterObjectClass) == nullptr)
        return "counterObjectClass=" + s.counterObjectClass + ": no such object class in the server's schema";
    if (findItem(classes, s.requiredObjectClass) == nullptr)
        return "requiredObjectClass=" + s.requiredObjectClass + ": no such object class in the server's schema";
    return std::string();
}

}  // namespace branchtally::core
