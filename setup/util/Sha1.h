// SHA-1 message digest, the library's own so that setup has no crypto dependency.
#ifndef QV_SETUP_UTIL_SHA1_H
#define QV_SETUP_UTIL_SHA1_H

#include <cstdint>

enum { SHA1_LENGTH = 20 };

// Plain value: copying the struct copies the whole running state.
struct SHA1Context {
    uint32_t H[5];        // chaining words
    uint32_t W[80];       // message schedule; the first 16 words gather the current block
    uint32_t blockBytes;  // bytes gathered in the current block
    uint32_t sizeHi;      // message length in bits, high and low words
    uint32_t sizeLo;
};

void SHA1_Begin(SHA1Context* ctx);
void SHA1_Update(SHA1Context* ctx, const unsigned char* data, unsigned int length);
// Writes the digest, sets *written to SHA1_LENGTH and restarts the state.
// A maxDigestLen below SHA1_LENGTH is a caller bug and aborts.
void SHA1_End(SHA1Context* ctx, unsigned char* digest, unsigned int* written, unsigned int maxDigestLen);
SHA1Context SHA1_Clone(const SHA1Context& ctx);

// One-shot digests into a SHA1_LENGTH-byte buffer; 1 for a null pointer, else 0.
int SHA1_HashBuf(unsigned char* digest, const unsigned char* data, unsigned int length);
int SHA1_Hash(unsigned char* digest, const char* text);

#endif
