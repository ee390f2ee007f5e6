// The settings against the subschema entry (RFC 4512).
#include "branchtally-check/SchemaCheck.h"

#include "branchtally-check/Connection.h"
#include "branchtally-check/SchemaDefinition.h"

#include <strings.h>
#include <sys/time.h>

namespace btcheck {

namespace {

// Checks the settings in two stages. `checkSettingsWithServer` locates the subschema entry, reads
// its definitions into a `SchemaText` and passes that to `judgeSettings`, which needs no
// connection. Judging looks up each setting with `find` and follows inherited syntax with
// `syntaxOf`. Trouble in reading gives Unreadable, trouble in judging gives Misfit, and
// `*attributeName` is written only when everything fits.
const char kIntegerSyntax[] = "1.3.6.1.4.1.1466.115.121.1.27";

// LDAP schema names ignore case, so "UIDNUMBER" and "uidNumber" are the same type.
bool sameName(const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()) == 0; }

bool inNames(const std::vector<std::string>& names, const std::string& name) {
    for (const std::string& n : names)
        if (sameName(n, name))
            return true;
    return false;
}

// Tests the characters only, not the form: "1..2" passes too. That is enough here, because the
// string has already matched a definition.
bool isNumericOid(const std::string& s) {
    return !s.empty() && s.find_first_not_of("0123456789.") == std::string::npos;
}

// The definition named `name` (by OID or one of its names); false when none.
bool find(const std::vector<std::string>& definitions, const std::string& name, SchemaDefinition* out) {
    // A definition that does not parse is passed over, so one odd line does not spoil the lookup
    // of the others. The first match wins, and `*out` stays untouched when there is none.
    for (const std::string& text : definitions) {
        SchemaDefinition d;
        if (parseSchemaDefinition(text, &d) && (sameName(d.oid, name) || inNames(d.names, name))) {
            *out = std::move(d);
            return true;
        }
    }
    return false;
}

// The syntax of a type, its own or the one it inherits through SUP; empty
// when none can be found.
std::string syntaxOf(const SchemaText& schema, SchemaDefinition at) {
    // The bound ends the walk if the definitions form a cycle, such as A SUP B and B SUP A.
    for (int depth = 0; depth < 32; ++depth) {
        if (!at.syntax.empty())
            return at.syntax;
        // The name passed is part of `at`, which `find` overwrites. This works because `find`
        // makes its last comparison before it assigns `*out`; keep that order.
        if (at.superior.empty() || !find(schema.attributeTypes, at.superior, &at))
            break;
    }
    return std::string();
}

}  // namespace

// Stops at the first misfit, in the order attribute, counter class, required class, so `*error`
// names one setting.
SchemaVerdict judgeSettings(const SchemaText& schema, const Settings& s, std::string* attributeName,
                            std::string* error) {
    SchemaDefinition at;
    if (!find(schema.attributeTypes, s.counterAttribute, &at)) {
        *error = "counterAttribute \"" + s.counterAttribute + "\" is not an attribute type of the server's schema";
        return SchemaVerdict::Misfit;
    }
    // Must be taken before `at` is moved into `syntaxOf` on the next line.
    std::string name = at.names.empty() ? at.oid : at.names[0];
    std::string syntax = syntaxOf(schema, std::move(at));
    if (syntax != kIntegerSyntax) {
        *error = "counterAttribute \"" + s.counterAttribute + "\" has syntax " +
                 (syntax.empty() ? std::string("(none found)") : syntax) + ", not INTEGER (" + kIntegerSyntax + ")";
        return SchemaVerdict::Misfit;
    }
    SchemaDefinition oc;
    if (!find(schema.objectClasses, s.counterObjectClass, &oc)) {
        *error = "counterObjectClass \"" + s.counterObjectClass + "\" is not an object class of the server's schema";
        return SchemaVerdict::Misfit;
    }
    // Replaces the counter class in `oc`, which only had to exist. The name check below needs the
    // definition of the required class.
    if (!find(schema.objectClasses, s.requiredObjectClass, &oc)) {
        *error = "requiredObjectClass \"" + s.requiredObjectClass + "\" is not an object class of the server's schema";
        return SchemaVerdict::Misfit;
    }
    // Entries are counted by the class name they carry, which is never the OID.
    if (!inNames(oc.names, s.requiredObjectClass) && isNumericOid(s.requiredObjectClass)) {
        *error = "requiredObjectClass \"" + s.requiredObjectClass +
                 "\" is an OID; entries are counted by the class's name" +
                 (oc.names.empty() ? "" : " (" + oc.names[0] + ")");
        return SchemaVerdict::Misfit;
    }
    *attributeName = name;
    return SchemaVerdict::Fits;
}

namespace {

// The values of `type` on the one entry at `dn`; false when it cannot be read.
bool readValues(LDAP* ld, const std::string& dn, const char* filter, const std::vector<const char*>& types,
                int timeoutSeconds, std::vector<std::vector<std::string>>* out, int* code) {
    std::vector<char*> attrs;
    for (const char* t : types)
        attrs.push_back(const_cast<char*>(t));
    // libldap takes the attribute list as a null-terminated array.
    attrs.push_back(nullptr);
    timeval tv{timeoutSeconds, 0};
    LDAPMessage* res = nullptr;
    LDAPControl* controls[] = {manageDsaItControl(), nullptr};
    *code =
        ldap_search_ext_s(ld, dn.c_str(), LDAP_SCOPE_BASE, filter, attrs.data(), 0, controls, nullptr, &tv, 0, &res);
    // A successful search can still return no entry, for instance when the filter does not match.
    // The function then returns false with `*code` at LDAP_SUCCESS.
    LDAPMessage* entry = res != nullptr && *code == LDAP_SUCCESS ? ldap_first_entry(ld, res) : nullptr;
    // Gives one list per requested type, in the same order, even on failure. An attribute the
    // entry lacks leaves its list empty, so callers can index by type without checking the size.
    out->assign(types.size(), {});
    for (size_t i = 0; entry != nullptr && i < types.size(); ++i) {
        berval** vals = ldap_get_values_len(ld, entry, types[i]);
        for (berval** v = vals; v != nullptr && *v != nullptr; ++v)
            (*out)[i].emplace_back((*v)->bv_val, (*v)->bv_len);
        if (vals)
            ldap_value_free_len(vals);
    }
    // Freed after a failed search too, since libldap can hand back a result together with an error
    // code.
    if (res)
        ldap_msgfree(res);
    return entry != nullptr;
}

}  // namespace

SchemaVerdict checkSettingsWithServer(LDAP* ld, const std::string& base, const Settings& settings, int timeoutSeconds,
                                      std::string* attributeName, std::string* error) {
    std::vector<std::vector<std::string>> values;
    int code = 0;
    std::string subschema;
    // The empty DN is the root DSE, tried only if the base yields no value.
    for (const std::string& dn : {base, std::string()}) {
        // subschemaSubentry is an operational attribute, which servers return only when it is
        // asked for by name.
        if (readValues(ld, dn, "(objectClass=*)", {"subschemaSubentry"}, timeoutSeconds, &values, &code) &&
            !values[0].empty()) {
            subschema = values[0][0];
            break;
        }
    }
    if (subschema.empty()) {
        *error = "the server names no subschema entry (subschemaSubentry), so the settings cannot be checked";
        return SchemaVerdict::Unreadable;
    }
    if (!readValues(ld, subschema, "(objectClass=subschema)", {"attributeTypes", "objectClasses"}, timeoutSeconds,
                    &values, &code)) {
        *error = "cannot read the server's schema \"" + subschema + "\", so the settings cannot be checked" +
                 (code != LDAP_SUCCESS ? ": " + describeResult(code) : std::string());
        return SchemaVerdict::Unreadable;
    }
    // The positions follow the order of the types requested above: attributeTypes first, then
    // objectClasses.
    SchemaText schema{std::move(values[0]), std::move(values[1])};
    return judgeSettings(schema, settings, attributeName, error);
}

}  // namespace btcheck
