// A test-only second plug-in: it refuses, in its handler before the
// operation, every add and delete whose target's RDN starts with
// "cn=refuse". Loaded after branchtally, it refuses operations whose
// handlers after them the server then skips.
#include "plugins/branchtally/slapi/ServerInterface.h"

#include <strings.h>

namespace {

char version[] = SLAPI_PLUGIN_VERSION_01;

int refuse(Slapi_PBlock* pb) {
    char* dn = nullptr;
    if (slapi_pblock_get(pb, SLAPI_TARGET_DN, &dn) != 0 || dn == nullptr || strncasecmp(dn, "cn=refuse", 9) != 0)
        return 0;
    char text[] = "refused by the test plug-in";
    slapi_send_ldap_result(pb, LDAP_UNWILLING_TO_PERFORM, nullptr, text, 0, nullptr);
    return -1;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int refuser_init(Slapi_PBlock* pb) {
    if (slapi_pblock_set(pb, SLAPI_PLUGIN_VERSION, version) != 0)
        return -1;
    if (slapi_pblock_set(pb, SLAPI_PLUGIN_PRE_ADD_FN, reinterpret_cast<void*>(&refuse)) != 0)
        return -1;
    return slapi_pblock_set(pb, SLAPI_PLUGIN_PRE_DELETE_FN, reinterpret_cast<void*>(&refuse));
}
