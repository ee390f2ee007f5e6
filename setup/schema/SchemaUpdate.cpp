// Merging definitions into the server's schema entry.
#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "setup/base/LogLevels.h"
#include "setup/ldap/Ldap.h"
#include "setup/ldap/LdapEntry.h"
#include "setup/ldap/LdapError.h"
#include "setup/schema/LdapSchema.h"
#include "setup/schema/SchemaGrammar.h"
#include "setup/util/InstallLog.h"

namespace {

const char* const kSchemaDN = "cn=schema";

}  // namespace

char* LdapSchema::getSchemaName(char* description) {
    // The first of the names, read by the grammar: a NAME inside a quoted
    // DESC is text, not the definition's name.
    std::optional<std::vector<SchemaTerm>> terms = schemaTerms(description);
    const std::vector<std::string>* names = terms ? schemaValues(*terms, "NAME") : nullptr;
    if (!names || names->empty())
        return nullptr;
    // The copy belongs to the caller, which releases it with free(), because the parsed terms end
    // with this function.
    return strdup(names->front().c_str());
}

// Reads the schema entry afresh and records its definitions by name. updateEntryValue() finds what
// to replace in these maps, so this has to run first.
int LdapSchema::retrieve() {
    delete entry_;
    entry_ = new LdapEntry(ldap_);
    LdapError err = entry_->retrieve(kSchemaDN);
    if (err.code() != 0)
        return err.code();

    struct Kind {
        const char* attribute;
        NVPair* map;
    };
    for (const Kind& kind : {Kind{"attributetypes", &attributeTypes_}, Kind{"objectclasses", &objectClasses_}}) {
        char** values = entry_->getAttributes(kind.attribute);
        if (!values)
            continue;
        for (char** v = values; *v; ++v) {
            char* name = getSchemaName(*v);
            if (!name)
                continue;
            // Filed under the first name only, with the full text as the server gave it. A
            // definition without a readable name is left out and so is never picked for removal.
            kind.map->set(name, *v);
            std::free(name);
        }
        LdapEntry::freeAttributes(values);
    }
    return 0;
}

Bool LdapSchema::isStandardSchema(const char* description) {
    std::optional<std::vector<SchemaTerm>> terms = schemaTerms(description);
    // Text the grammar cannot read counts as not standard. Definitions from retrieve() do not come
    // here that way, since they needed a readable NAME to be recorded.
    if (!terms)
        return 0;
    // A single "user defined" among the origins settles the matter, whatever DESC says. Both are
    // compared exactly, case included.
    if (const std::vector<std::string>* origins = schemaValues(*terms, "X-ORIGIN"))
        for (const std::string& origin : *origins)
            if (origin == "user defined")
                return 0;
    const std::vector<std::string>* desc = schemaValues(*terms, "DESC");
    return desc && desc->size() == 1 && (desc->front() == "Standard Attribute" || desc->front() == "Standard ObjectClass");
}

int LdapSchema::domodify(LDAPMod** modifications) {
    if (!ldap_)
        return LDAP_SETUP_MISSING_ARGUMENT;
    return ldap_->modify(kSchemaDN, modifications);
}

int LdapSchema::updateEntryValue(char* type, char* name, char* value, int replace) {
    NVPair* map;
    if (type && strcasecmp(type, "objectclasses") == 0)
        map = &objectClasses_;
    else if (type && strcasecmp(type, "attributetypes") == 0)
        map = &attributeTypes_;
    else
        return 1;
    if (!value)
        return LDAP_SETUP_MISSING_ARGUMENT;

    // The modification structures only point at this text and these arrays, so all of them must
    // stay alive until domodify() returns.
    char* added[] = {value, nullptr};
    LDAPMod add = {};
    add.mod_op = LDAP_MOD_ADD;
    add.mod_type = type;
    add.mod_values = added;

    const char* current = name ? map->get(name) : nullptr;
    if (current && replace && !isStandardSchema(current)) {
        std::string old = current;  // the map must not be read while libldap holds the mods
        char* removed[] = {&old[0], nullptr};
        LDAPMod del = {};
        del.mod_op = LDAP_MOD_DELETE;
        del.mod_type = type;
        del.mod_values = removed;
        // Both changes go in one modify request, the delete first. LDAP applies them in order and
        // as a whole, so when the add is refused the old definition stays in place.
        LDAPMod* mods[] = {&del, &add, nullptr};
        int rc = domodify(mods);
        if (rc != 0)
            setupLogMessage(SETUP_LOG_FATAL, "schema", "updating %s: %s,%s", type, type, value);
        return rc;
    }

    // A standard definition of the same name is never removed.
    LDAPMod* mods[] = {&add, nullptr};
    // Reached for a name the server does not hold, for a standard definition, and whenever
    // `replace` is 0.
    int rc = domodify(mods);
    if (rc != 0)
        setupLogMessage(SETUP_LOG_FATAL, "schema", "writing new %s: %s,%s", type, type, value);
    return rc;
}

int LdapSchema::insertSchemaFile(const char* path, int replace) {
    if (!openInput(path))
        return 1;
    // Must come before the loop: with empty maps each definition would be sent as a plain add,
    // even where an old one should give way.
    int result = retrieve();
    if (result != 0) {
        closeInput();
        return result;
    }
    char type[TYPE_SIZE] = "";
    char name[NAME_SIZE] = "";
    char value[VALUE_SIZE] = "";
    while (nextEntry(type, name, value)) {
        // Text that was no definition, or too long for the buffers, leaves
        // the description empty: nothing to write for it.
        if (value[0] == '\0')
            continue;
        // A refused definition does not stop the load. The next write overwrites its code, so an
        // earlier failure may show in the log alone.
        result = updateEntryValue(type, name, value, replace);
    }
    closeInput();
    return result;
}
