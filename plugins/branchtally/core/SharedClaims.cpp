// The process's table of claims across adapters, and finding it.
#include "plugins/branchtally/core/SharedClaims.h"

#include <dlfcn.h>
#include <stdlib.h>

#include <cstring>

namespace branchtally::core {

namespace {

// Never freed, so a release that arrives while static destructors run at process exit still finds
// a live table.
Registry& table() {
    static Registry* r = new Registry();  // lives as long as the process
    return *r;
}

using ClaimFn = int (*)(int, const char*, const char*, const char*, char*, std::size_t);
using ReleaseFn = void (*)(int, const char*, const char*);

// The function a library of the process exports by name, else ours.
template <class Fn>
Fn exported(const char* name, Fn ours) {
    // RTLD_DEFAULT searches the executable, its dependencies and libraries loaded with global
    // symbols. A library loaded with RTLD_LOCAL is not found this way, and the caller gets ours.
    auto f = reinterpret_cast<Fn>(dlsym(RTLD_DEFAULT, name));
    return f != nullptr ? f : ours;
}

ClaimFn claimFn() { return exported<ClaimFn>("qv_branchtally_shared_claim_v1", &qv_branchtally_shared_claim_v1); }

ReleaseFn releaseFn() {
    return exported<ReleaseFn>("qv_branchtally_shared_release_v1", &qv_branchtally_shared_release_v1);
}

// Resolves symbolic links and ".." so that two spellings of one directory give one key. A path
// that does not resolve is used as it was given.
std::string canonical(const Place& place) {
    if (place.global)
        return "global";
    char* real = realpath(place.key.c_str(), nullptr);
    if (real == nullptr)
        return place.key;
    std::string path(real);
    free(real);
    return path;
}

}  // namespace

// Passes nullptr as the fallback, so a missing export shows; claimFn() would hide it behind this
// library's own function.
bool sharedClaimsExported() { return exported<ClaimFn>("qv_branchtally_shared_claim_v1", nullptr) != nullptr; }

bool claimAcrossAdapters(const Place& place, const std::string& attribute, Place* holder) {
    char name[512] = {0};
    std::string key = canonical(place);
    if (claimFn()(place.global ? 1 : 0, key.c_str(), place.name.c_str(), attribute.c_str(), name, sizeof name))
        return true;
    // The C interface hands back only the holder's name, so the key is a fixed text and not the
    // holder's real directory.
    if (holder != nullptr)
        *holder = Place{false, "another adapter's instance", name};
    return false;
}

void releaseAcrossAdapters(const Place& place, const std::string& attribute) {
    std::string key = canonical(place);
    releaseFn()(place.global ? 1 : 0, key.c_str(), attribute.c_str());
}

}  // namespace branchtally::core

using branchtally::core::Place;

int qv_branchtally_shared_claim_v1(int global, const char* key, const char* name, const char* attribute, char* holder,
                                   std::size_t holderSize) {
    Place holderPlace;
    bool ok = branchtally::core::table().claim(Place{global != 0, key, name}, attribute, &holderPlace);
    if (!ok && holder != nullptr && holderSize > 0) {
        // strncpy writes no terminator when the name fills the space, hence the next line: with a
        // holderSize of 512, at most 511 characters are kept.
        std::strncpy(holder, holderPlace.name.c_str(), holderSize - 1);
        holder[holderSize - 1] = '\0';
    }
    return ok ? 1 : 0;
}

void qv_branchtally_shared_release_v1(int global, const char* key, const char* attribute) {
    branchtally::core::table().release(Place{global != 0, key, ""}, attribute);
}
