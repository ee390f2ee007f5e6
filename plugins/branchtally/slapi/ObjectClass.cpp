// Does a value, an entry or a modification name an object class.
#include "plugins/branchtally/Branchtally.h"
#include "plugins/branchtally/slapi/ObjectClass.h"

#include <cstring>
#include <strings.h>

namespace branchtally {

bool isClassValue(const struct berval* bv, const char* objectClass) {
    // A berval carries its own length and need not end in a zero byte, so the lengths are compared
    // first and then bound the text comparison. Equal length also rules out prefixes: "person"
    // does not match "personal".
    return bv != nullptr && bv->bv_val != nullptr && bv->bv_len == std::strlen(objectClass) &&
           strncasecmp(bv->bv_val, objectClass, bv->bv_len) == 0;
}

const LDAPMod* firstObjectClassMod(LDAPMod** mods) {
    // A null list counts as empty. The base comparison ignores options after the attribute name,
    // and later objectclass modifications in the same request are not looked at.
    for (LDAPMod** m = mods; m != nullptr && *m != nullptr; ++m)
        if ((*m)->mod_type != nullptr && slapi_attr_type_cmp((*m)->mod_type, "objectclass", SLAPI_TYPE_CMP_BASE) == 0)
            return *m;
    return nullptr;
}

// The server hands the values as bervals, whether or not the record carries
// the berval flag.
bool modListsClass(const LDAPMod* mod, const char* objectClass) {
    for (struct berval** v = mod->mod_bvalues; *v != nullptr; ++v)
        if (*v != nullptr && (*v)->bv_len > 0 && isClassValue(*v, objectClass))
            return true;
    return false;
}

}  // namespace branchtally

extern "C" int entryHasObjectClass(Slapi_PBlock* pb, Slapi_Entry* entry, const char* objectClass) {
    Slapi_Attr* attr = nullptr;
    if (entry == nullptr || slapi_entry_attr_find(entry, "objectclass", &attr) != 0 || attr == nullptr)
        return 0;
    Slapi_Value* value = nullptr;
    // The index returned by each call is the position the next one continues from; -1 ends the
    // values.
    for (int i = slapi_attr_first_value(attr, &value); i != -1; i = slapi_attr_next_value(attr, i, &value)) {
        // A missing value becomes a null berval, which isClassValue rejects, so the scan goes on
        // to the next value.
        const struct berval* bv = value != nullptr ? slapi_value_get_berval(value) : nullptr;
        if (branchtally::isClassValue(bv, objectClass))
            return 1;
    }
    return 0;
}
