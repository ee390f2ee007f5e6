// A program outside the tree, built against the installed library: it reads a
// settings file, encodes a value and names a client library result, so it
// needs the library, its headers and the libraries those pull in.
#include "setup/ldap/LdapError.h"
#include "setup/text/NVPair.h"
#include "setup/topology/TopologyConstants.h"
#include "setup/util/Base64.h"

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: consumer SETTINGS-FILE\n");
        return 2;
    }
    NVPair settings(argv[1]);
    NVPair* uninstall = settings.getSection("uninstall");
    const char* id = uninstall ? uninstall->get("ServerIdentifier") : nullptr;
    if (!id) {
        std::fprintf(stderr, "consumer: no ServerIdentifier in [uninstall] of %s\n", argv[1]);
        return 1;
    }
    char encoded[64];
    base64_encode(reinterpret_cast<const unsigned char*>(id), encoded, static_cast<int>(std::strlen(id)), -1);
    LdapError missing(32, "probe");
    std::printf("id=%s base64=%s root=%s error=%s\n", id, encoded, DEFAULT_ROOT_DN, missing.message());
    return 0;
}
