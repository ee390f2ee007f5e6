// DN keys: any bytes parse or are refused without harm; a key lies in the
// base scope and the subtree of itself and never strictly below itself; a
// DN made by putting one RDN in front lies one level below it.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "setup/ldap/DnScope.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string dn(reinterpret_cast<const char*>(data), size);
    std::optional<DnKey> key = dnKey(dn);
    if (dn.find('\0') != std::string::npos && key)
        abort();  // a zero byte never parses
    if (!key)
        return 0;
    if (!dnInScope(*key, *key, 0) || !dnInScope(*key, *key, 2) || dnInScope(*key, *key, 1) ||
        dnStrictlyBelow(*key, *key))
        abort();
    std::string child = "cn=fuzz" + std::string(dn.empty() ? "" : ",") + dn;
    std::optional<DnKey> below = dnKey(child);
    if (below && below->size() == key->size() + 1) {
        if (!dnInScope(*below, *key, 1) || !dnStrictlyBelow(*below, *key) || dnInScope(*key, *below, 2))
            abort();
    }
    return 0;
}
