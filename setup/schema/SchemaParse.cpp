// Reading schema definition files and building their description texts.
#include "setup/schema/LdapSchema.h"

#include <strings.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "setup/ldap/LdifEntry.h"

// Short syntax names the definition files may use. The null pair ends the scan in syntaxToOID(),
// so new rows belong above it.
const char* const SyntaxToOID[][2] = {
    {"cis", "1.3.6.1.4.1.1466.115.121.1.15"}, {"telephone", "1.3.6.1.4.1.1466.115.121.1.50"},
    {"tel", "1.3.6.1.4.1.1466.115.121.1.50"}, {"dn", "1.3.6.1.4.1.1466.115.121.1.12"},
    {"ces", "1.3.6.1.4.1.1466.115.121.1.26"}, {"integer", "1.3.6.1.4.1.1466.115.121.1.27"},
    {"int", "1.3.6.1.4.1.1466.115.121.1.27"}, {"binary", "1.3.6.1.4.1.1466.115.121.1.5"},
    {"bin", "1.3.6.1.4.1.1466.115.121.1.5"},  {nullptr, nullptr},
};

namespace {

// Limits of the definition format; longer texts are cut to fit.
constexpr size_t kKeywordMax = 100 - 1;
constexpr size_t kValueListMax = 2000 - 1;
constexpr int kMaxAttributeWords = 10;

bool isWordBreak(char c) { return c == ' ' || c == '\t'; }

bool isOidText(const char* text) {
    for (; *text; ++text)
        if (!(*text >= '0' && *text <= '9') && *text != '.')
            return false;
    return true;
}

// Copies `text` into a buffer of `size` bytes; false (buffer emptied) when it
// does not fit.
bool copyIfFits(char* out, size_t size, const char* text) {
    size_t n = std::strlen(text);
    if (n >= size) {
        out[0] = '\0';
        return false;
    }
    std::memcpy(out, text, n + 1);
    return true;
}

// Next word of `*cursor`, split at blanks and tabs and ended in place; null
// when none is left.
char* nextWord(char** cursor) {
    char* p = *cursor;
    while (isWordBreak(*p))
        ++p;
    if (!*p)
        return nullptr;
    char* word = p;
    p += std::strcspn(p, " \t");
    // Stepping past the terminator just written lets the next call go on with the rest. At the end
    // of the text the cursor stays on the final null, so that call returns null.
    if (*p)
        *p++ = '\0';
    *cursor = p;
    return word;
}

}  // namespace

Bool LdapSchema::isBlank(const char* text) { return LdifEntry::isBlank(text); }

void LdapSchema::stripBlank(char* text, Bool both) { LdifEntry::stripBlank(text, both); }

const char* LdapSchema::syntaxToOID(const char* syntax) {
    if (!syntax)
        return nullptr;
    for (int i = 0; SyntaxToOID[i][0]; ++i)
        if (strcasecmp(SyntaxToOID[i][0], syntax) == 0)
            return SyntaxToOID[i][1];
    return nullptr;
}

// Looks in the maps that retrieve() fills; before it has run there is nothing to find.
const char* LdapSchema::getValue(char* type, char* name) {
    if (!type || !name)
        return nullptr;
    if (strcasecmp(type, "attributetypes") == 0)
        return attributeTypes_.get(name);
    if (strcasecmp(type, "objectclasses") == 0)
        return objectClasses_.get(name);
    return nullptr;
}

Bool LdapSchema::openInput(const char* path) {
    closeInput();
    if (!path)
        return 0;
    input_ = std::fopen(path, "r");
    return input_ != nullptr;
}

// The loader takes over the stream: closeInput() will fclose it, at the latest in the destructor.
void LdapSchema::attachInput(FILE* stream) {
    closeInput();
    input_ = stream;
}

void LdapSchema::closeInput() {
    if (input_)
        std::fclose(input_);
    input_ = nullptr;
}

// One line without its newline into `line` (LINE_SIZE bytes). Characters
// past the buffer are dropped up to the newline rather than read as a line
// of their own.
Bool LdapSchema::readLine(char* line) {
    if (!input_)
        return 0;
    size_t n = 0;
    // Tells an empty line, which still had its newline, from the end of the file. A last line
    // without a newline counts as a line too.
    bool any = false;
    int c;
    while ((c = getc(input_)) != EOF) {
        any = true;
        if (c == '\n')
            break;
        // Stops storing at LINE_SIZE - 2 characters, so the terminator always has room.
        if (n < static_cast<size_t>(LINE_SIZE) - 2)
            line[n++] = static_cast<char>(c);
    }
    line[n] = '\0';
    return any;
}

// Reads on to the next line that is neither blank nor a comment and hands it to the parser for its
// kind. A line of neither kind returns 1 with `value` empty, which insertSchemaFile() skips.
Bool LdapSchema::nextEntry(char* type, char* name, char* value) {
    if (!type || !name || !value)
        return 0;
    char line[LINE_SIZE];
    do {
        if (!readLine(line))
            return 0;
    } while (line[0] == '#' || isBlank(line));

    value[0] = '\0';
    char copy[LINE_SIZE];
    // nextWord() writes terminators into the text it splits, so the words are cut from a copy and
    // `line` stays whole for the messages.
    std::memcpy(copy, line, sizeof copy);
    stripBlank(copy, 1);

    if (strncasecmp(copy, "attribute", 9) == 0)
        return nextAttribute(line, copy, type, name, value);
    if (strncasecmp(copy, "objectclass", 11) == 0)
        return nextObjectClass(line, copy, type, name, value);
    return 1;
}

Bool LdapSchema::nextAttribute(const char* line, char* copy, char* type, char* name, char* value) {
    std::strcpy(type, "attributetypes");

    char* words[kMaxAttributeWords];
    int count = 0;
    char* cursor = copy;
    while (char* word = nextWord(&cursor)) {
        // Checked before storing, so an eleventh word is refused rather than written past the
        // array.
        if (count == kMaxAttributeWords) {
            std::printf("Too much element to define attribute\n");
            return 0;
        }
        words[count++] = word;
    }
    // Three words keep the indexes below in range: even when the last one is "single", syntaxAt is
    // at least 1 and oidAt at least 0.
    if (count < 3) {
        std::printf("Parsing error on line: %s\n", line);
        return 0;
    }

    NVPair fields;
    fields.set(words[0], words[1]);
    int syntaxAt = count - 1;
    if (strcasecmp(words[count - 1], "single") == 0) {
        fields.set("single", "single");
        syntaxAt = count - 2;
    }
    int oidAt = syntaxAt - 1;
    fields.set("syntax", words[syntaxAt]);
    if (isOidText(words[oidAt])) {
        fields.set("oid", words[oidAt]);
    } else {
        // No OID was given, so one is made from the name. For "attribute foo cis" oidAt is 1,
        // "foo" is not numeric, and the OID becomes "foo-oid".
        std::string oid = words[1];
        oid += "-oid";
        fields.set("oid", oid.c_str());
    }
    // Aliases sit between the name and the OID; only the first is kept.
    if (oidAt > 2) {
        fields.set("alias", words[2]);
        if (oidAt > 3)
            std::printf("Multi alias ???? (%d-%d) : %s\n", 2, oidAt - 1, line);
    }

    formValue(type, &fields, value);
    const char* defined = fields.get("attribute");
    // A name too long for its buffer discards the whole definition, since an empty value is not
    // written to the server.
    if (!copyIfFits(name, NAME_SIZE, defined ? defined : ""))
        value[0] = '\0';
    return 1;
}

// Gathers keywords and their values over as many lines as the class takes, up to a blank line or
// the end of the file. The first line arrives in `copy`; the later ones are read into `line` and
// copied over it.
Bool LdapSchema::nextObjectClass(char* line, char* copy, char* type, char* name, char* value) {
    std::strcpy(type, "objectclasses");

    NVPair fields;
    std::string keyword;
    std::string values;
    // True while a value is expected. It outlives the line, so a list whose last word ends in a
    // comma goes on with the next line's first word.
    bool inValues = false;
    for (;;) {
        char* cursor = copy;
        while (char* word = nextWord(&cursor)) {
            if (!inValues) {
                keyword.assign(word, std::min(std::strlen(word), kKeywordMax));
                values.clear();
                inValues = true;
                continue;
            }
            size_t n = std::strlen(word);
            if (n > 0 && word[n - 1] == ',')
                word[n - 1] = '\0';  // another value of the same keyword follows
            else
                inValues = false;
            // Values are joined the way the description needs them: "requires objectclass, cn"
            // ends as "objectclass $ cn" under "requires".
            if (!values.empty())
                values += " $ ";
            values += word;
            if (values.size() > kValueListMax)
                values.resize(kValueListMax);
            // Stored again after each value, as the list may be broken off by the end of the file.
            fields.set(keyword.c_str(), values.c_str());
        }

        do {
            if (!readLine(line))
                goto done;
        } while (line[0] == '#');
        if (isBlank(line))
            break;
        // Copies the full LINE_SIZE bytes, so both arguments must be buffers of that size, as
        // nextEntry() provides.
        std::memcpy(copy, line, LINE_SIZE);
    }
done:
    formValue(type, &fields, value);
    const char* defined = fields.get("objectclass");
    if (!copyIfFits(name, NAME_SIZE, defined ? defined : ""))
        value[0] = '\0';
    return 1;
}

// Returns 0 only for a null argument or an unknown type. Without a name it returns 1 and leaves
// `value` alone, which is empty by then because nextEntry() cleared it.
Bool LdapSchema::formValue(char* type, NVPair* fields, char* value) {
    if (!type || !fields || !value)
        return 0;
    std::string text;
    if (strcasecmp(type, "attributetypes") == 0) {
        const char* name = fields->get("attribute");
        if (!name)
            return 1;
        const char* oid = fields->get("oid");
        const char* syntax = fields->get("syntax");
        text = "( ";
        if (oid)
            text.append(oid).append(" ");
        text.append("NAME '").append(name).append("' ");
        if (syntax) {
            const char* syntaxOid = syntaxToOID(syntax);
            // A syntax the table does not know is written as it stands, so a file may also give
            // the OID itself.
            text.append("SYNTAX '").append(syntaxOid ? syntaxOid : syntax).append("' ");
        }
        if (fields->get("single"))
            text.append("SINGLE-VALUE  ");
        text.append(")");
    } else if (strcasecmp(type, "objectclasses") == 0) {
        const char* name = fields->get("objectclass");
        if (!name)
            return 1;
        const char* oid = fields->get("oid");
        const char* superior = fields->get("superior");
        const char* requires = fields->get("requires");
        const char* allows = fields->get("allows");
        text = "( ";
        if (oid)
            text.append(oid).append(" ");
        else
            text.append(name).append("-oid ");
        text.append("NAME '").append(name).append("' ");
        if (superior)
            text.append("SUP '").append(superior).append("' ");
        // The list was already joined with " $ ", so only the parentheses are added: "MUST (
        // objectclass $ cn ) ".
        if (requires)
            text.append("MUST ( ").append(requires).append(" ) ");
        if (allows)
            text.append("MAY ( ").append(allows).append(" ) ");
        text.append(")");
    } else {
        return 0;
    }
    // A text that does not fit leaves `value` empty instead of cut short, so half a definition is
    // never sent.
    copyIfFits(value, VALUE_SIZE, text.c_str());
    return 1;
}
