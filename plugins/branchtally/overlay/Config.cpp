/*
 * Takes the three settings from slapd and applies them to an OverlayInstance, at once if its
 * database is open. configTable sends each directive to handle(), which shows, deletes or sets one
 * value. A new value first passes check(), which also resolves the name to slapd's own schema
 * object, and the text and the object are then stored together. Before the database opens nothing
 * more happens, and dbOpen starts the counting later. On an open instance startCounting() must
 * accept the new set, or the previous value is put back.
 */
#include "plugins/branchtally/overlay/Config.h"

#include "plugins/branchtally/overlay/OverlayInstance.h"

#include <cstdio>
#include <cstring>

namespace branchtally::overlay {

namespace {

// Each value is or-ed into ARG_MAGIC in configTable, and slapd hands it back as c->type, which
// tells handle() and field() which setting is meant.
enum Setting { counterAttribute = 1, counterClass, countedClass };

const char kIntegerSyntax[] = "1.3.6.1.4.1.1466.115.121.1.27";

std::string& field(OverlayInstance& in, int which) {
    switch (which) {
    case counterAttribute:
        return in.settings.counterAttribute;
    case counterClass:
        return in.settings.counterObjectClass;
    default:
        return in.settings.requiredObjectClass;
    }
}

// Checks one value against the schema and notes what it names; false with
// the message in c->cr_msg.
bool check(ConfigArgs* c, int which, const char* value, Resolved* schema) {
    if (!*value) {
        std::snprintf(c->cr_msg, sizeof c->cr_msg, "<%s> the name is empty", c->argv[0]);
        return false;
    }
    if (which == counterAttribute) {
        AttributeDescription* ad = nullptr;
        const char* text = nullptr;
        if (slap_str2ad(value, &ad, &text) != LDAP_SUCCESS || !ad) {
            std::snprintf(c->cr_msg, sizeof c->cr_msg, "<%s> attribute \"%s\" is not defined in the schema",
                          c->argv[0], value);
            return false;
        }
        const Syntax* syn = ad->ad_type->sat_syntax;
        if (!syn || std::strcmp(syn->ssyn_oid, kIntegerSyntax) != 0) {
            std::snprintf(c->cr_msg, sizeof c->cr_msg, "<%s> attribute \"%s\" does not have INTEGER syntax (%s)",
                          c->argv[0], value, kIntegerSyntax);
            return false;
        }
        schema->counterAttribute = ad;
        return true;
    }
    // Both class settings share this path; they differ only in the member of Resolved that
    // receives the class.
    ObjectClass* oc = oc_find(value);
    if (!oc) {
        std::snprintf(c->cr_msg, sizeof c->cr_msg, "<%s> object class \"%s\" is not defined in the schema",
                      c->argv[0], value);
        return false;
    }
    (which == counterClass ? schema->counterClass : schema->countedClass) = oc;
    return true;
}

int handle(ConfigArgs* c) {
    // slapd passes the overlay's slap_overinst as its first member, a BackendInfo, so the cast
    // gets the whole structure back.
    auto* on = reinterpret_cast<slap_overinst*>(c->bi);
    auto* in = static_cast<OverlayInstance*>(on->on_bi.bi_private);
    std::string& value = field(*in, c->type);

    if (c->op == SLAP_CONFIG_EMIT) {
        if (value.empty())
            return 1;  // nothing to show
        // value_add_one copies the bytes, so the const_cast never leads to a write into the
        // setting.
        struct berval bv = {value.size(), const_cast<char*>(value.c_str())};
        value_add_one(&c->rvalue_vals, &bv);
        return 0;
    }
    if (c->op == LDAP_MOD_DELETE) {
        // Only the name is cleared, and in->schema keeps its old pointer. No new Binding is made
        // from that pointer, since startCounting() refuses an empty name first.
        value.clear();
        if (in->open) {
            stopCounting(*in);
            Debug(LDAP_DEBUG_ANY, "branchtally: %s removed; not counting until it is set again\n", c->argv[0]);
        }
        return 0;
    }
    // Works on a copy: a failed check leaves in->schema as it was, and a good one changes one
    // member and carries the other two over.
    Resolved schema = in->schema;
    if (!check(c, c->type, c->argv[1], &schema)) {
        Debug(LDAP_DEBUG_ANY, "%s: %s\n", c->log, c->cr_msg);
        return ARG_BAD_CONF;
    }
    std::string before = value;
    Resolved schemaBefore = in->schema;
    value = c->argv[1];
    in->schema = schema;
    // An instance that is not open yet only stores the value, so the directives may come in any
    // order; dbOpen looks at all three together.
    if (in->open) {
        std::string why;
        if (!startCounting(*in, &why)) {
            value = before;
            in->schema = schemaBefore;
            // Starts again with the restored values. If the setting was empty before, this start
            // is bound to fail for the missing name, so that failure is not logged.
            std::string again;
            if (!startCounting(*in, &again) && !before.empty())
                Debug(LDAP_DEBUG_ANY, "%s\n", again.c_str());
            std::snprintf(c->cr_msg, sizeof c->cr_msg, "%s", why.c_str());
            Debug(LDAP_DEBUG_ANY, "%s: %s\n", c->log, c->cr_msg);
            return ARG_BAD_CONF;
        }
    }
    return 0;
}

}  // namespace

// Under the project's example arc: .1.3 the overlay's configuration
// attribute types, .1.4 its configuration object class.
ConfigTable configTable[] = {
    {"branchtally-counter-attribute", "attribute", 2, 2, 0, ARG_MAGIC | counterAttribute,
     reinterpret_cast<void*>(&handle),
     "( 1.3.6.1.4.1.32473.1.3.1 NAME 'olcBtCounterAttribute' "
     "DESC 'Attribute (INTEGER syntax) that holds the count on a counter entry' "
     "EQUALITY caseIgnoreMatch SYNTAX 1.3.6.1.4.1.1466.115.121.1.15 SINGLE-VALUE )"},
    {"branchtally-counter-class", "objectclass", 2, 2, 0, ARG_MAGIC | counterClass,
     reinterpret_cast<void*>(&handle),
     "( 1.3.6.1.4.1.32473.1.3.2 NAME 'olcBtCounterClass' "
     "DESC 'Object class that makes an entry a counter entry' "
     "EQUALITY caseIgnoreMatch SYNTAX 1.3.6.1.4.1.1466.115.121.1.15 SINGLE-VALUE )"},
    {"branchtally-counted-class", "objectclass", 2, 2, 0, ARG_MAGIC | countedClass,
     reinterpret_cast<void*>(&handle),
     "( 1.3.6.1.4.1.32473.1.3.3 NAME 'olcBtCountedClass' "
     "DESC 'Object class that makes an entry count' "
     "EQUALITY caseIgnoreMatch SYNTAX 1.3.6.1.4.1.1466.115.121.1.15 SINGLE-VALUE )"},
    {nullptr, nullptr, 0, 0, 0, ARG_IGNORED},
};

// All three attributes are optional here, so slapd accepts an entry without them; it is
// startCounting() that insists on them when the database opens.
ConfigOCs configClasses[] = {
    {"( 1.3.6.1.4.1.32473.1.4.1 NAME 'olcBranchtallyConfig' "
     "DESC 'branchtally: counts of entries below counter entries' "
     "SUP olcOverlayConfig "
     "MAY ( olcBtCounterAttribute $ olcBtCounterClass $ olcBtCountedClass ) )",
     Cft_Overlay, configTable},
    {nullptr},
};

}  // namespace branchtally::overlay
