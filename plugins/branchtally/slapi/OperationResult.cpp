// What the host says of the operation: did it fail, has the client its
// answer; and DN texts normalised by its rules.
#include "plugins/branchtally/slapi/OperationResult.h"

#include <cstdlib>
#include <cstring>

namespace branchtally {

char* normalizedCopy(const char* dn) {
    if (dn == nullptr)
        return nullptr;
    char* copy = strdup(dn);
    if (copy == nullptr)
        return nullptr;
    char* normalized = slapi_dn_normalize(copy);
    if (normalized == nullptr || normalized == copy)
        return copy;
    char* result = strdup(normalized);
    void* p = normalized;
    slapi_ch_free(&p);
    std::free(copy);
    return result;
}

bool readIntItem(Slapi_PBlock* pb, int id, int* value) {
    // Zeroed and pointer-wide: a host that keeps the item as a pointer writes
    // all of it, and an int lands in the first bytes.
    union {
        int i;
        void* p;
        long long wide;
    } item;
    item.wide = 0;
    if (slapi_pblock_get(pb, id, &item) != 0)
        return false;
    *value = item.i;
    return true;
}

int operationFailed(Slapi_PBlock* pb) {
    int opReturn = 0;
    if (slapi_pblock_get(pb, SLAPI_PLUGIN_OPRETURN, &opReturn) != 0)
        return -1;
    if (opReturn != 0)
        return 1;
    // Hosts that answer the client before the handler keep the real result in
    // their own item and may leave the other at 0.
    int result = 0;
    return readIntItem(pb, SLAPI_RESULT_CODE, &result) && result != 0 ? 1 : 0;
}

bool clientAnswered(Slapi_PBlock* pb) {
    int result = 0;
    return readIntItem(pb, SLAPI_RESULT_CODE, &result);
}

}  // namespace branchtally
