#include "setup/util/PasswordValue.h"

#include <cstdlib>
#include <cstring>

#include "setup/util/Base64.h"
#include "setup/util/Sha1.h"

namespace {

constexpr size_t kValueSize = 29;    // 28 characters and the terminator
constexpr size_t kStoredLimit = 30;  // longer texts cannot be a value of ours

}  // namespace

char* sha1_pw_enc(const char* password) {
    if (!password)
        return nullptr;
    unsigned char digest[SHA1_LENGTH];
    if (SHA1_Hash(digest, password) != 0)
        return nullptr;
    char* value = static_cast<char*>(malloc(kValueSize));
    if (!value)
        return nullptr;
    base64_encode(digest, value, SHA1_LENGTH, -1);
    return value;
}

int sha1_pw_cmp(const char* password, const char* stored) {
    if (!password || !stored)
        return 1;
    // Checked before decoding: the buffer below is sized for short texts only.
    if (strlen(stored) >= kStoredLimit)
        return 1;
    unsigned char wanted[SHA1_LENGTH];
    if (SHA1_Hash(wanted, password) != 0)
        return 1;
    unsigned char decoded[kStoredLimit];
    if (base64_decode(stored, decoded) != SHA1_LENGTH)
        return 1;
    return memcmp(wanted, decoded, SHA1_LENGTH);
}

char* setupSHA1_pw_enc(const char* password) { return sha1_pw_enc(password); }

int setupSHA1_pw_cmp(const char* password, const char* stored) { return sha1_pw_cmp(password, stored); }
