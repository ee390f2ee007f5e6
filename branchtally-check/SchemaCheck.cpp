// The settings against the subschema entry (RFC 4512).
#include "branchtally-check/SchemaCheck.h"

#include "branchtally-check/Connection.h"

#include <ldap_schema.h>
#include <strings.h>
#include <sys/time.h>

#include <memory>

namespace btcheck {

namespace {

const char kIntegerSyntax[] = "1.3.6.1.4.1.1466.115.121.1.27";

bool sameName(const char* a, const std::string& b) { return a != nullptr && strcasecmp(a, b.c_str()) == 0; }

bool inNames(char** names, const std::string& name) {
    for (char** n = names; n != nullptr && *n != nullptr; ++n)
        if (sameName(*n, name))
            return true;
    return false;
}

bool isNumericOid(const std::string& s) {
    return !s.empty() && s.find_first_not_of("0123456789.") == std::string::npos;
}

struct AttrFree {
    void operator()(LDAPAttributeType* a) const { ldap_attributetype_free(a); }
};
struct ClassFree {
    void operator()(LDAPObjectClass* c) const { ldap_objectclass_free(c); }
};
using AttrPtr = std::unique_ptr<LDAPAttributeType, AttrFree>;
using ClassPtr = std::unique_ptr<LDAPObjectClass, ClassFree>;

AttrPtr findAttribute(const SchemaText& schema, const std::string& name) {
    for (const std::string& text : schema.attributeTypes) {
        int code = 0;
        const char* where = nullptr;
        AttrPtr at(ldap_str2attributetype(text.c_str(), &code, &where, LDAP_SCHEMA_ALLOW_ALL));
        if (at && (sameName(at->at_oid, name) || inNames(at->at_names, name)))
            return at;
    }
    return nullptr;
}

ClassPtr findClass(const SchemaText& schema, const std::string& name) {
    for (const std::string& text : schema.objectClasses) {
        int code = 0;
        const char* where = nullptr;
        ClassPtr oc(ldap_str2objectclass(text.c_str(), &code, &where, LDAP_SCHEMA_ALLOW_ALL));
        if (oc && (sameName(oc->oc_oid, name) || inNames(oc->oc_names, name)))
            return oc;
    }
    return nullptr;
}

// The syntax of a type, its own or the one it inherits through SUP; empty
// when none can be found.
std::string syntaxOf(const SchemaText& schema, AttrPtr at) {
    for (int depth = 0; at && depth < 32; ++depth) {
        if (at->at_syntax_oid != nullptr)
            return at->at_syntax_oid;
        if (at->at_sup_oid == nullptr)
            break;
        at = findAttribute(schema, at->at_sup_oid);
    }
    return std::string();
}

}  // namespace

SchemaVerdict judgeSettings(const SchemaText& schema, const Settings& s, std::string* attributeName,
                            std::string* error) {
    AttrPtr at = findAttribute(schema, s.counterAttribute);
    if (!at) {
        *error = "counterAttribute \"" + s.counterAttribute + "\" is not an attribute type of the server's schema";
        return SchemaVerdict::Misfit;
    }
    std::string name = at->at_names && at->at_names[0] ? at->at_names[0] : at->at_oid ? at->at_oid : "";
    std::string syntax = syntaxOf(schema, std::move(at));
    if (syntax != kIntegerSyntax) {
        *error = "counterAttribute \"" + s.counterAttribute + "\" has syntax " +
                 (syntax.empty() ? std::string("(none found)") : syntax) + ", not INTEGER (" + kIntegerSyntax + ")";
        return SchemaVerdict::Misfit;
    }
    if (!findClass(schema, s.counterObjectClass)) {
        *error = "counterObjectClass \"" + s.counterObjectClass + "\" is not an object class of the server's schema";
        return SchemaVerdict::Misfit;
    }
    ClassPtr required = findClass(schema, s.requiredObjectClass);
    if (!required) {
        *error = "requiredObjectClass \"" + s.requiredObjectClass + "\" is not an object class of the server's schema";
        return SchemaVerdict::Misfit;
    }
    // Entries are counted by the class name they carry, which is never the OID.
    if (!inNames(required->oc_names, s.requiredObjectClass) && isNumericOid(s.requiredObjectClass)) {
        std::string className = required->oc_names && required->oc_names[0] ? required->oc_names[0] : "";
        *error = "requiredObjectClass \"" + s.requiredObjectClass +
                 "\" is an OID; entries are counted by the class's name" +
                 (className.empty() ? "" : " (" + className + ")");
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
    attrs.push_back(nullptr);
    timeval tv{timeoutSeconds, 0};
    LDAPMessage* res = nullptr;
    LDAPControl* controls[] = {manageDsaItControl(), nullptr};
    *code = ldap_search_ext_s(ld, dn.c_str(), LDAP_SCOPE_BASE, filter, attrs.data(), 0, controls, nullptr, &tv, 0,
                              &res);
    LDAPMessage* entry = res != nullptr && *code == LDAP_SUCCESS ? ldap_first_entry(ld, res) : nullptr;
    out->assign(types.size(), {});
    for (size_t i = 0; entry != nullptr && i < types.size(); ++i) {
        berval** vals = ldap_get_values_len(ld, entry, types[i]);
        for (berval** v = vals; v != nullptr && *v != nullptr; ++v)
            (*out)[i].emplace_back((*v)->bv_val, (*v)->bv_len);
        if (vals)
            ldap_value_free_len(vals);
    }
    if (res)
        ldap_msgfree(res);
    return entry != nullptr;
}

}  // namespace

SchemaVerdict checkSettingsWithServer(LDAP* ld, const std::string& base, const Settings& settings,
                                      int timeoutSeconds, std::string* attributeName, std::string* error) {
    std::vector<std::vector<std::string>> values;
    int code = 0;
    std::string subschema;
    for (const std::string& dn : {base, std::string()}) {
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
    SchemaText schema{std::move(values[0]), std::move(values[1])};
    return judgeSettings(schema, settings, attributeName, error);
}

}  // namespace btcheck
